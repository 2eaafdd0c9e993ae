// Presets: the list of the 100 user slots, store / recall / rename / delete,
// the archive of all presets for download and its upload. Every step that
// overwrites or removes something asks first.
import { add, child, children, numberAttr } from './xml.js';
import { el, status, failure } from './ui.js';
import { checkPresetArchive } from './presetArchive.js';
import { confirmAction } from './confirm.js';

function dataUrlOf(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(new Error('the file cannot be read'));
    reader.readAsDataURL(file);
  });
}

// Why the unit stored nothing ("not stored: flash full"), from an answer's
// preset element with an error; the autosave's (autosave="0") when autosave.
function refusal(answer, autosave = false) {
  const failed = children(answer, 'preset')
    .find((p) => p.hasAttribute('error') && p.hasAttribute('autosave') === autosave);
  return failed ? failed.getAttribute('error') : null;
}

export class Presets {
  constructor(ask, root, onRecall) {
    this.ask = ask;
    this.onRecall = onRecall;
    const q = (id) => root.querySelector(`[data-testid="${id}"]`);
    this.list = q('preset-list');
    this.name = q('preset-name');
    this.status = q('preset-status');
    this.upload = q('preset-upload');
    this.download = q('preset-download');
    this.current = q('preset-current');
    this.buttons = { store: q('preset-store'), recall: q('preset-recall'), rename: q('preset-rename'), del: q('preset-delete') };
    this.names = [];
    this.currentSlot = null;
    this.modified = false;
    this.list.addEventListener('change', () => {
      this.name.value = this.slotName(this.slot()) ?? '';
      this.enable();
    });
    this.buttons.store.addEventListener('click', () => this.store());
    this.buttons.recall.addEventListener('click', () => this.recall());
    this.buttons.rename.addEventListener('click', () => this.rename());
    this.buttons.del.addEventListener('click', () => this.remove());
    this.download.addEventListener('click', (event) => {
      event.preventDefault();
      this.fetchArchive();
    });
    this.upload.addEventListener('change', () => this.uploadArchive());
  }

  // The chosen slot, or null: nothing is chosen until the user picks one.
  slot() {
    return this.list.value === '' ? null : Number(this.list.value);
  }

  slotName(n) {
    return n === null ? null : this.names[n] ?? '';
  }

  describe(n) {
    const name = this.slotName(n);
    return name ? `preset ${n} “${name}”` : `preset ${n}`;
  }

  // Store needs a slot; recall, rename and delete need a stored preset.
  enable() {
    const n = this.slot();
    const stored = n !== null && this.slotName(n) !== '';
    this.buttons.store.disabled = n === null;
    this.buttons.recall.disabled = !stored;
    this.buttons.rename.disabled = !stored;
    this.buttons.del.disabled = !stored;
  }

  // One preset request, then the list again; says what happened.
  async run(fill, done) {
    try {
      const error = refusal(await this.ask((doc) => fill(add(doc, 'preset'))));
      if (error) throw new Error(error);
      await this.load();
      return done();
    } catch (e) {
      status(this.status, `Not done: ${e.message === 'connection lost' ? failure(e) : e.message}.`, false);
      return false;
    }
  }

  async store() {
    const n = this.slot();
    if (n === null) return;
    const name = this.name.value;
    if (this.slotName(n) !== '') {
      const sure = await confirmAction({
        heading: `Overwrite ${this.describe(n)}?`,
        body: `The settings stored in ${this.describe(n)} are replaced by the current settings of all channels${name ? ` under the name “${name}”` : ''}. The old preset cannot be brought back.`,
        confirm: 'Overwrite',
      });
      if (!sure) return;
    }
    await this.run((p) => {
      add(p, 'name', { idx: n }, name);
      p.setAttribute('store', n);
    }, () => {
      const ok = this.currentSlot === n;
      status(this.status, ok ? `Stored: ${this.describe(n)}.` : `Not stored: the unit could not write preset ${n}.`, ok);
      return ok;
    });
  }

  async recall() {
    const n = this.slot();
    if (n === null) return;
    const lost = this.modified && this.currentSlot !== null
      ? ` The changes made since ${this.describe(this.currentSlot)} are lost unless stored first.` : '';
    const sure = await confirmAction({
      heading: `Recall ${this.describe(n)}?`,
      body: `The settings, links and learned noise of all channels are replaced now, while audio passes. Channels that are learning start their learning again from the preset's noise.${lost}`,
      confirm: 'Recall',
    });
    if (!sure) return;
    const ok = await this.run((p) => p.setAttribute('recall', n), () => {
      const recalled = this.currentSlot === n;
      status(this.status, recalled ? `Recalled: ${this.describe(n)}.` : `Not recalled: preset ${n} is no longer stored.`, recalled);
      return recalled;
    });
    if (ok) this.onRecall();
  }

  async rename() {
    const n = this.slot();
    if (n === null) return;
    const name = this.name.value.trim();
    if (name === '') return status(this.status, 'Type the new name first.', false);
    await this.run((p) => {
      add(p, 'name', { idx: n }, name);
      p.setAttribute('rename', n);
    }, () => {
      const ok = this.slotName(n) === name;
      status(this.status, ok ? `Renamed: preset ${n} is now “${name}”.` : `Not renamed: at most 16 bytes; ${this.describe(n)} kept its name.`, ok);
      return ok;
    });
  }

  async remove() {
    const n = this.slot();
    if (n === null) return;
    const sure = await confirmAction({
      heading: `Delete ${this.describe(n)}?`,
      body: `${this.describe(n)} is removed from the unit's flash and cannot be brought back. The channels keep their current settings.`,
      confirm: 'Delete',
    });
    if (!sure) return;
    await this.run((p) => p.setAttribute('delete', n), () => {
      const ok = this.slotName(n) === '';
      status(this.status, ok ? `Deleted: preset ${n}.` : `Not deleted: preset ${n} is still there.`, ok);
      return ok;
    });
  }

  // Reads the list and which preset is current; keeps the user's choice.
  async load() {
    const answer = await this.ask((doc) => add(doc, 'preset', { list: 1 }), true);
    const list = child(answer, 'preset');
    const entries = children(list, 'name');
    if (entries.length === 0) return;
    this.names = entries.map((e) => e.textContent);
    this.currentSlot = numberAttr(list, 'current');
    this.modified = numberAttr(list, 'modified') > 0;
    const keep = this.list.value;
    const label = (name, i) => {
      const mark = i === this.currentSlot ? (this.modified ? ' ● current, changed' : ' ● current') : '';
      return `${i}: ${name || '(empty)'}${mark}`;
    };
    const same = this.list.options.length === entries.length;
    entries.forEach((e, i) => {
      const text = label(e.textContent, i);
      if (same) {
        if (this.list.options[i].textContent !== text) this.list.options[i].textContent = text;
      } else {
        this.list.append(el('option', { value: String(i) }, text));
      }
    });
    if (!same) this.list.value = keep;
    this.showCurrent();
    this.enable();
  }

  showCurrent() {
    const n = this.currentSlot;
    if (n === null) {
      this.current.textContent = 'No preset recalled';
    } else {
      this.current.textContent = `Preset ${n}${this.names[n] ? ` ${this.names[n]}` : ''}${this.modified ? ' (changed since)' : ''}`;
    }
    this.current.classList.toggle('changed', n !== null && this.modified);
  }

  // The unit packs the archive first; then the browser fetches it.
  async fetchArchive() {
    status(this.status, 'Packing the presets…');
    try {
      await this.ask((doc) => add(doc, 'preset', { getdump: 1 }));
      const response = await fetch('presetdump.bin', { cache: 'no-store' });
      if (!response.ok) throw new Error(response.status === 404 ? 'there are no stored presets' : `HTTP ${response.status}`);
      const url = URL.createObjectURL(await response.blob());
      const a = el('a', { href: url, download: 'zel8d-presets.tar.gz' });
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 10000);
      status(this.status, 'Preset archive downloaded.');
    } catch (e) {
      status(this.status, `No archive: ${e.message}.`, false);
    }
  }

  async uploadArchive() {
    const file = this.upload.files[0];
    if (!file) return;
    this.upload.value = '';
    try {
      const count = await checkPresetArchive(await file.arrayBuffer());
      const presetCount = `${count} preset${count === 1 ? '' : 's'}`;
      const sure = await confirmAction({
        heading: `Replace every preset with those of ${file.name}?`,
        body: `The unit removes all of its presets first, then installs the ${presetCount} of ${file.name}. Presets that are not in the file are lost: download the presets first to keep a copy.`,
        confirm: 'Replace all presets',
        actions: [{ label: 'Download presets first', testId: 'confirm-download', run: () => this.fetchArchive() }],
      });
      if (!sure) return status(this.status, `Not uploaded: ${file.name}. The presets are unchanged.`);
      const dataUrl = await dataUrlOf(file);
      const before = this.names.join('\n');
      const error = refusal(await this.ask((doc) => add(add(doc, 'preset'), 'uploaddump', {}, dataUrl)));
      if (error) throw new Error(error);
      await this.load();
      const changed = this.names.join('\n') !== before;
      status(this.status, changed
        ? `Uploaded ${file.name}: ${presetCount} installed.`
        : `Uploaded ${file.name} (${presetCount}); the names are as before.`);
    } catch (e) {
      status(this.status, `Upload refused: ${e.message}. The presets are unchanged.`, false);
    }
  }

  // Any answer may carry a failed autosave: the settings were not saved.
  noticeAutosave(answer) {
    const error = refusal(answer, true);
    if (error) status(this.status, `Settings ${error}.`, false);
  }
}
