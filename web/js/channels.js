// The eight channel strips and the band-group view of one channel.
import { add, child, children, childText, numberAttr } from './xml.js';
import { channelCount, bandGroupCount, decodeChannels, decodeBands } from './meters.js';
import { el, dB, levelControl, meter, scale, setIdle, status, failure } from './ui.js';
import { confirmAction } from './confirm.js';

const bandNames = ['Highest', 'High', 'Upper mid', 'Lower mid', 'Low', 'Lowest'];
const step = 0.5;
const hints = {
  bias: 'Bias: how readily the channel takes sound for noise. Higher suppresses more, lower keeps more of the signal (−10 … +10 dB)',
  atten: 'Attenuation: the most the noise is lowered (0 dB: not at all, −20 dB: the most)',
  level: 'Input level in dBFS: the bar is the level now, the mark the peak of the last 2 s, the light a clip',
  noise: 'Noise: the level the channel takes for noise now, in dBFS. It follows Bias: a higher Bias takes more of the signal for noise and reads higher',
  cutMax: 'Gain reduction in the band cut most, in dB (0: no reduction)',
  cutMed: 'Gain reduction in the median band, in dB',
};
const levelRange = { lo: -80, hi: 0 };
const cutRange = { lo: -40 };
// What a reset goes back to: the values the unit starts with (a channel's
// Atten, −20 dB) and those "Factory settings" gives the band groups.
const defaults = { bias: 0, atten: -20, bandBias: 0, bandAtten: -10 };

// The dB value of an answer's <bias dB=...> or <atten dB=...>.
function heldDb(parent, name) {
  return numberAttr(child(parent, name), 'dB');
}

export class Channels {
  constructor(ask, stripsNode, bandsNode) {
    this.ask = ask;
    this.selected = 0;
    this.globalOn = true;
    this.links = new Array(channelCount).fill(false);
    // The channels' settings and readings as the meter poll read them last.
    this.readings = [];
    this.strips = [];
    for (let i = 0; i < channelCount; i++) this.strips.push(this.buildStrip(i, stripsNode));
    this.bandTitle = el('h3', { 'data-testid': 'bands-title', id: 'bands-title' });
    bandsNode.setAttribute('aria-labelledby', 'bands-title');
    bandsNode.append(this.bandTitle);
    this.bands = [];
    for (let b = 0; b < bandGroupCount; b++) this.bands.push(this.buildBand(b, bandsNode));
    this.select(0);
  }

  // One chan command for channel i; resolves with the answer's chan element.
  async chan(i, fill, attrs = { quiet: 1 }) {
    const answer = await this.ask((doc) => fill(add(doc, 'chan', { idx: i, ...attrs })));
    const c = child(answer, 'chan');
    if (!c) throw new Error('the unit did not answer');
    return c;
  }

  // One band setting of the selected channel; resolves with the value held.
  async band(b, what, attrs) {
    const answer = await this.ask((doc) => add(add(add(doc, 'group', { idx: this.selected }), 'band', { idx: b }), what, attrs));
    return heldDb(child(child(answer, 'group'), 'band'), what);
  }

  // A link makes the next channel's group take channel i's settings; the
  // question names what each of those channels loses, as last read.
  confirmLink(i) {
    const taker = this.readings[i];
    let last = i + 1;
    while (last < channelCount - 1 && this.links[last]) last++;
    const losses = [];
    for (let k = i + 1; k <= last; k++) {
      const m = this.readings[k];
      if (!taker || !m) continue;
      const lost = [];
      if (dB(m.bias) !== dB(taker.bias)) lost.push(`Bias ${dB(m.bias)} dB becomes ${dB(taker.bias)} dB`);
      if (dB(m.atten) !== dB(taker.atten)) lost.push(`Atten ${dB(m.atten)} dB becomes ${dB(taker.atten)} dB`);
      if (m.on !== taker.on) lost.push(`processing goes ${taker.on ? 'on' : 'off'}`);
      if (m.learn && !taker.learn) lost.push('learning goes off and the noise it learned is discarded');
      else if (m.learn !== taker.learn) lost.push('learning goes on');
      if (lost.length) losses.push(`Channel ${k + 1}: ${lost.join(', ')}.`);
    }
    const others = last === i + 1 ? `Channel ${i + 2} takes` : `Channels ${i + 2}–${last + 1} take`;
    return confirmAction({
      heading: `Link channel ${i + 1} with channel ${i + 2}?`,
      body: `${others} every setting of channel ${i + 1}, band groups included. ${losses.join(' ')} Parting the link later does not bring the old settings back.`,
      confirm: 'Link',
    });
  }

  // The channels that a change on channel i reaches: its linked group.
  groupOf(i) {
    let first = i;
    let last = i;
    while (first > 0 && this.links[first - 1]) first--;
    while (last < channelCount - 1 && this.links[last]) last++;
    return first === last ? `channel ${i + 1}` : `channels ${first + 1}–${last + 1}`;
  }

  buildStrip(i, parent) {
    const id = (what) => `ch${i}-${what}`;
    const channel = `Channel ${i + 1}`;
    const feedback = el('span', { class: 'feedback', 'data-testid': id('feedback'), role: 'status' });
    const fail = (text) => status(feedback, text, false);
    const name = el('input', { type: 'text', maxlength: 16, 'data-testid': id('name'), 'aria-label': `${channel} name`, placeholder: 'Name' });
    name.addEventListener('change', async () => {
      const wanted = name.value;
      status(feedback, '');
      try {
        const given = childText(await this.chan(i, (c) => add(c, 'name', {}, wanted)), 'name');
        name.value = given ?? '';
        name.dataset.shown = name.value;
        if (given !== wanted) fail(`Name not taken (at most 16 bytes): still "${given}"`);
        this.nameShown(i);
      } catch (e) {
        fail(`Name ${failure(e)}`);
      }
    });

    const pending = new Set();
    const toggle = (input, attr, what) => async () => {
      const wanted = input.checked;
      // From the click on, the meter poll leaves the switch alone.
      pending.add(input);
      status(feedback, '');
      try {
        if (attr === 'learn' && !wanted) {
          const sure = await confirmAction({
            heading: `Stop learning on ${this.groupOf(i)}?`,
            body: `The noise learned on ${this.groupOf(i)} is discarded. When learning is switched on again, the channel starts learning from nothing and suppresses less until it has.`,
            confirm: 'Stop learning',
          });
          if (!sure) {
            input.checked = true;
            return;
          }
        }
        const zel = child(await this.chan(i, (c) => add(c, 'zel', { [attr]: wanted ? 1 : 0 })), 'zel');
        const held = numberAttr(zel, attr) > 0;
        input.checked = held;
        if (held !== wanted) fail(`${what} stays ${held ? 'on' : 'off'}: the unit did not take it`);
      } catch (e) {
        input.checked = !wanted;
        fail(`${what} ${failure(e)}`);
      } finally {
        pending.delete(input);
        this.showBypass(i);
      }
    };
    const on = el('input', { type: 'checkbox', 'data-testid': id('on') });
    const learn = el('input', { type: 'checkbox', 'data-testid': id('learn') });
    on.addEventListener('change', toggle(on, 'on', 'Processing'));
    learn.addEventListener('change', toggle(learn, 'learn', 'Learning'));

    const level = (what, def, hint) => levelControl({
      label: what === 'bias' ? 'Bias' : 'Atten', hint, min: what === 'bias' ? -10 : -20, max: what === 'bias' ? 10 : 0,
      step, def, testId: id(what), name: channel,
      send: async (v) => heldDb(await this.chan(i, (c) => add(c, what, { dB: v })), what),
      nudge: async (d) => heldDb(await this.chan(i, (c) => add(c, what, { dB_r: d })), what),
    });
    const bias = level('bias', defaults.bias, hints.bias);
    const atten = level('atten', defaults.atten, hints.atten);
    const meters = {
      level: meter({ label: 'In', hint: hints.level, ...levelRange, testId: id('level'), name: channel }),
      noise: meter({ label: 'Noise', hint: hints.noise, ...levelRange, testId: id('noise'), name: channel }),
      cutMax: meter({ label: 'Cut max', hint: hints.cutMax, ...cutRange, kind: 'reduction', testId: id('gainmin'), name: channel }),
      cutMed: meter({ label: 'Cut med', hint: hints.cutMed, ...cutRange, kind: 'reduction', testId: id('gainmed'), name: channel }),
    };

    const link = el('input', { type: 'checkbox', 'data-testid': id('link') });
    link.addEventListener('change', async () => {
      const wanted = link.checked;
      pending.add(link);
      status(feedback, '');
      try {
        if (wanted && !(await this.confirmLink(i))) {
          link.checked = false;
          return;
        }
        const c = await this.chan(i, () => {}, { link: wanted ? 1 : 0 });
        const held = numberAttr(c, 'end') > i;
        link.checked = held;
        this.links[i] = held;
        if (held !== wanted) fail(`Link not ${wanted ? 'made' : 'parted'}`);
      } catch (e) {
        link.checked = !wanted;
        fail(`Link ${failure(e)}`);
      } finally {
        pending.delete(link);
      }
    });
    const bandsButton = el('button', { type: 'button', 'data-testid': id('bands'), onclick: () => this.select(i), 'aria-label': `Band groups of ${channel}` }, 'Bands');
    const bypass = el('span', { class: 'bypass', 'data-testid': id('bypass'), hidden: '' }, 'BYPASS');
    const strip = el('section', { class: 'strip', 'data-testid': `strip-${i}`, 'aria-label': channel },
      el('div', { class: 'head' }, el('span', { class: 'num', 'aria-hidden': 'true' }, String(i + 1)), name, bypass),
      el('div', { class: 'row' },
        el('label', { class: 'check' }, on, ' On'),
        el('label', { class: 'check' }, learn, ' Learn')),
      bias.node, atten.node,
      meters.level.node, meters.noise.node, scale(levelRange.lo, levelRange.hi, 40),
      meters.cutMax.node, meters.cutMed.node, scale(cutRange.lo, 0, 20, 'reduction'),
      el('div', { class: 'row' },
        i < channelCount - 1
          ? el('label', { class: 'check link', title: `Link channels ${i + 1} and ${i + 2}: a change on either reaches both` }, link, ` Link ${i + 2}`)
          : el('span'),
        bandsButton),
      feedback);
    parent.append(strip);
    return { strip, name, on, learn, link, pending, bias, atten, meters, bypass, feedback };
  }

  buildBand(b, parent) {
    const id = (what) => `band${b}-${what}`;
    const name = `${bandNames[b]} band`;
    const level = (what, def, hint) => levelControl({
      label: what === 'bias' ? 'Bias' : 'Atten', hint, min: what === 'bias' ? -10 : -20, max: what === 'bias' ? 10 : 0,
      step, def, testId: id(what), name,
      send: (v) => this.band(b, what, { dB: v }),
      nudge: (d) => this.band(b, what, { dB_r: d }),
    });
    const bias = level('bias', defaults.bandBias, hints.bias);
    const atten = level('atten', defaults.bandAtten, hints.atten);
    const meters = {
      level: meter({ label: 'In', hint: hints.level, ...levelRange, testId: id('level'), name }),
      noise: meter({ label: 'Noise', hint: hints.noise, ...levelRange, testId: id('noise'), name }),
      cutMax: meter({ label: 'Cut max', hint: hints.cutMax, ...cutRange, kind: 'reduction', testId: id('gainmin'), name }),
      cutMed: meter({ label: 'Cut med', hint: hints.cutMed, ...cutRange, kind: 'reduction', testId: id('gainmed'), name }),
    };
    parent.append(el('div', { class: 'band', role: 'group', 'aria-label': name }, el('span', { class: 'lbl' }, bandNames[b]),
      bias.node, atten.node,
      el('div', { class: 'meters' }, meters.level.node, meters.noise.node, scale(levelRange.lo, levelRange.hi, 40)),
      el('div', { class: 'meters' }, meters.cutMax.node, meters.cutMed.node, scale(cutRange.lo, 0, 20, 'reduction'))));
    return { bias, atten, meters };
  }

  select(i) {
    this.selected = i;
    this.strips.forEach((s, k) => s.strip.classList.toggle('selected', k === i));
    this.bandTitle.textContent = `Band groups of channel ${i + 1}`;
    for (const band of this.bands) Object.values(band.meters).forEach((m) => m.blank());
  }

  // The strip is named after its channel, for screen readers too.
  nameShown(i) {
    const s = this.strips[i];
    const label = s.name.value ? `Channel ${i + 1}: ${s.name.value}` : `Channel ${i + 1}`;
    s.strip.setAttribute('aria-label', label);
  }

  async loadNames() {
    const answer = await this.ask((doc) => {
      for (let i = 0; i < channelCount; i++) add(add(doc, 'chan', { idx: i, quiet: 1 }), 'name');
    }, true);
    children(answer, 'chan').forEach((c, i) => {
      const text = childText(c, 'name');
      if (text !== null && this.strips[i]) {
        setIdle(this.strips[i].name, text);
        this.nameShown(i);
      }
    });
  }

  setGlobalOn(on) {
    this.globalOn = on;
    this.strips.forEach((s, i) => this.showBypass(i));
  }

  showBypass(i) {
    const s = this.strips[i];
    const off = !this.globalOn || !s.on.checked;
    s.bypass.hidden = !off;
    s.bypass.title = !this.globalOn ? 'Processing is off for the whole unit' : 'Processing is off for this channel';
    s.strip.classList.toggle('bypassed', off);
  }

  // One meter refresh: all channels, and the bands of the selected one.
  async poll() {
    const selected = this.selected;
    const answer = await this.ask((doc) => {
      add(doc, 'mimeCh');
      add(doc, 'mimeGr', { idx: selected });
    }, true);
    const all = decodeChannels(childText(answer, 'mimeCh'));
    if (all) this.showChannels(all);
    const bands = decodeBands(childText(answer, 'mimeGr'));
    if (bands && selected === this.selected) this.showBands(bands);
  }

  // Meters show no reading while the unit is out of reach.
  blank() {
    for (const unit of [...this.strips, ...this.bands]) Object.values(unit.meters).forEach((m) => m.blank());
  }

  showMeters(meters, m) {
    meters.level.set(m.peak);
    meters.noise.set(m.noise);
    meters.cutMax.set(m.activityMin);
    meters.cutMed.set(m.activityMedian);
  }

  showChannels(all) {
    this.readings = all;
    all.forEach((m, i) => {
      const s = this.strips[i];
      this.links[i] = m.linkedToNext;
      if (!s.pending.has(s.on)) s.on.checked = m.on;
      if (!s.pending.has(s.learn)) s.learn.checked = m.learn;
      if (!s.pending.has(s.link)) s.link.checked = m.linkedToNext;
      s.bias.set(m.bias);
      s.atten.set(m.atten);
      this.showMeters(s.meters, m);
      const linkedBefore = i > 0 && all[i - 1].linkedToNext;
      s.strip.classList.toggle('linked-left', linkedBefore);
      s.strip.classList.toggle('linked-right', m.linkedToNext);
      this.showBypass(i);
    });
  }

  showBands(bands) {
    bands.forEach((m, b) => {
      const v = this.bands[b];
      v.bias.set(m.bias);
      v.atten.set(m.atten);
      this.showMeters(v.meters, m);
    });
  }
}
