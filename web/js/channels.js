// The eight channel strips and the band-group view of one channel.
import { add, child, children, childText } from './xml.js';
import { channelCount, bandGroupCount, decodeChannels, decodeBands } from './meters.js';
import { el, slider, meter, setIdle } from './ui.js';

const bandNames = ['Highest', 'High', 'Upper mid', 'Lower mid', 'Low', 'Lowest'];

export class Channels {
  constructor(ask, stripsNode, bandsNode) {
    this.ask = ask;
    this.selected = 0;
    this.strips = [];
    for (let i = 0; i < channelCount; i++) this.strips.push(this.buildStrip(i, stripsNode));
    this.bandTitle = el('h3', { 'data-testid': 'bands-title' });
    bandsNode.append(this.bandTitle);
    this.bands = [];
    for (let b = 0; b < bandGroupCount; b++) this.bands.push(this.buildBand(b, bandsNode));
    this.select(0);
  }

  // Sends one chan command for channel i (quiet: no readings in the answer).
  chan(i, fill) {
    return this.ask((doc) => fill(add(doc, 'chan', { idx: i, quiet: 1 })));
  }

  buildStrip(i, parent) {
    const id = (what) => `ch${i}-${what}`;
    const name = el('input', { type: 'text', maxlength: 16, 'data-testid': id('name'), 'aria-label': `Channel ${i + 1} name` });
    name.addEventListener('change', async () => {
      const answer = await this.chan(i, (c) => add(c, 'name', {}, name.value));
      const given = childText(child(answer, 'chan'), 'name');
      if (given !== null) name.value = given;
    });
    const on = el('input', { type: 'checkbox', 'data-testid': id('on') });
    const learn = el('input', { type: 'checkbox', 'data-testid': id('learn') });
    on.addEventListener('change', () => this.chan(i, (c) => add(c, 'zel', { on: on.checked ? 1 : 0 })));
    learn.addEventListener('change', () => this.chan(i, (c) => add(c, 'zel', { learn: learn.checked ? 1 : 0 })));
    const bias = slider('Bias', -10, 10, 0.5, (v) => this.chan(i, (c) => add(c, 'bias', { dB: v })), id('bias'));
    const atten = slider('Atten', -20, 0, 0.5, (v) => this.chan(i, (c) => add(c, 'atten', { dB: v })), id('atten'));
    const level = meter('In', -100, 0, id('level'));
    const noise = meter('Noise', -100, 0, id('noise'));
    const gainMin = meter('Gain min', -40, 0, id('gainmin'));
    const gainMedian = meter('Gain med', -40, 0, id('gainmed'));
    const link = el('input', { type: 'checkbox', 'data-testid': id('link') });
    link.addEventListener('change', () => this.ask((doc) => add(doc, 'chan', { idx: i, quiet: 1, link: link.checked ? 1 : 0 })));
    const bandsButton = el('button', { type: 'button', 'data-testid': id('bands'), onclick: () => this.select(i) }, 'Bands');
    const strip = el('section', { class: 'strip', 'data-testid': `strip-${i}` },
      el('div', { class: 'num' }, String(i + 1)), name,
      el('label', {}, on, ' On'), el('label', {}, learn, ' Learn'),
      bias.node, atten.node, level.node, noise.node, gainMin.node, gainMedian.node,
      i < channelCount - 1 ? el('label', { class: 'link', title: `Link channels ${i + 1} and ${i + 2}` }, link, ` Link ${i + 2}`) : el('span'),
      bandsButton);
    parent.append(strip);
    return { strip, name, on, learn, bias, atten, level, noise, gainMin, gainMedian, link };
  }

  buildBand(b, parent) {
    const id = (what) => `band${b}-${what}`;
    const bias = slider('Bias', -10, 10, 0.5, (v) => this.chan(this.selected, (c) => add(add(c, 'band', { idx: b }), 'bias', { dB: v })), id('bias'));
    const atten = slider('Atten', -20, 0, 0.5, (v) => this.chan(this.selected, (c) => add(add(c, 'band', { idx: b }), 'atten', { dB: v })), id('atten'));
    const level = meter('In', -100, 0, id('level'));
    const noise = meter('Noise', -100, 0, id('noise'));
    const gainMin = meter('Gain min', -40, 0, id('gainmin'));
    const gainMedian = meter('Gain med', -40, 0, id('gainmed'));
    parent.append(el('div', { class: 'band' }, el('span', { class: 'lbl' }, bandNames[b]),
      bias.node, atten.node, level.node, noise.node, gainMin.node, gainMedian.node));
    return { bias, atten, level, noise, gainMin, gainMedian };
  }

  select(i) {
    this.selected = i;
    this.strips.forEach((s, k) => s.strip.classList.toggle('selected', k === i));
    this.bandTitle.textContent = `Band groups of channel ${i + 1}`;
  }

  async loadNames() {
    const answer = await this.ask((doc) => {
      for (let i = 0; i < channelCount; i++) add(add(doc, 'chan', { idx: i, quiet: 1 }), 'name');
    });
    children(answer, 'chan').forEach((c, i) => {
      const text = childText(c, 'name');
      if (text !== null && this.strips[i]) setIdle(this.strips[i].name, text);
    });
  }

  // One meter refresh: all channels, and the bands of the selected one.
  async poll() {
    const selected = this.selected;
    const answer = await this.ask((doc) => {
      add(doc, 'mimeCh');
      add(doc, 'mimeGr', { idx: selected });
    });
    const all = decodeChannels(childText(answer, 'mimeCh'));
    if (all) this.showChannels(all);
    const bands = decodeBands(childText(answer, 'mimeGr'));
    if (bands && selected === this.selected) this.showBands(bands);
  }

  showChannels(all) {
    all.forEach((m, i) => {
      const s = this.strips[i];
      if (document.activeElement !== s.on) s.on.checked = m.on;
      if (document.activeElement !== s.learn) s.learn.checked = m.learn;
      if (document.activeElement !== s.link) s.link.checked = m.linkedToNext;
      s.bias.set(m.bias);
      s.atten.set(m.atten);
      s.level.set(Math.max(m.peak, m.noise));
      s.noise.set(m.noise);
      s.gainMin.set(m.activityMin);
      s.gainMedian.set(m.activityMedian);
      const linkedBefore = i > 0 && all[i - 1].linkedToNext;
      s.strip.classList.toggle('linked-left', linkedBefore);
      s.strip.classList.toggle('linked-right', m.linkedToNext);
    });
  }

  showBands(bands) {
    bands.forEach((m, b) => {
      const v = this.bands[b];
      v.bias.set(m.bias);
      v.atten.set(m.atten);
      v.level.set(Math.max(m.peak, m.noise));
      v.noise.set(m.noise);
      v.gainMin.set(m.activityMin);
      v.gainMedian.set(m.activityMedian);
    });
  }
}
