// Presets: the list of the 100 user slots, store / recall / rename / delete,
// the archive of all presets for download and its upload.
import { add, child, children } from './xml.js';
import { el, status } from './ui.js';
import { checkPresetArchive } from './presetArchive.js';

// Why the unit stored nothing ("not stored: flash full"), from an answer's
// preset element with an error; the autosave's (autosave="0") when autosave.
function failure(answer, autosave = false) {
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
    this.list.addEventListener('change', () => {
      const option = this.list.selectedOptions[0];
      if (option) this.name.value = option.dataset.name;
    });
    const slot = () => Number(this.list.value);
    q('preset-store').addEventListener('click', () => this.run('Stored', (p) => {
      add(p, 'name', { idx: slot() }, this.name.value);
      p.setAttribute('store', slot());
    }));
    q('preset-rename').addEventListener('click', () => this.run('Renamed', (p) => {
      add(p, 'name', { idx: slot() }, this.name.value);
      p.setAttribute('rename', slot());
    }));
    q('preset-recall').addEventListener('click', async () => {
      await this.run('Recalled', (p) => p.setAttribute('recall', slot()));
      this.onRecall();
    });
    q('preset-delete').addEventListener('click', () => this.run('Deleted', (p) => p.setAttribute('delete', slot())));
    this.download.addEventListener('click', (event) => this.fetchArchive(event));
    this.upload.addEventListener('change', () => this.uploadArchive());
  }

  // One preset operation on the selected slot, then the list again.
  async run(done, fill) {
    if (this.list.value === '') return status(this.status, 'Choose a preset slot first.', false);
    const n = Number(this.list.value);
    try {
      const error = failure(await this.ask((doc) => fill(add(doc, 'preset'))));
      if (error) throw new Error(error);
      await this.load(n);
      status(this.status, `${done}: preset ${n}.`);
    } catch (e) {
      status(this.status, `Not done: ${e.message}.`, false);
    }
  }

  async load(keep = Number(this.list.value || 0)) {
    const answer = await this.ask((doc) => add(doc, 'preset', { list: 1 }));
    const entries = children(child(answer, 'preset'), 'name');
    if (entries.length === 0) return;
    this.list.replaceChildren(...entries.map((e) => {
      const idx = e.getAttribute('idx');
      const option = el('option', { value: idx }, `${idx}: ${e.textContent || '(empty)'}`);
      option.dataset.name = e.textContent;
      return option;
    }));
    this.list.value = String(keep);
    const option = this.list.selectedOptions[0];
    if (option && document.activeElement !== this.name) this.name.value = option.dataset.name;
  }

  // The unit packs the archive first; then the browser fetches it.
  async fetchArchive(event) {
    event.preventDefault();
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
      const dataUrl = await new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result);
        reader.onerror = () => reject(new Error('the file cannot be read'));
        reader.readAsDataURL(file);
      });
      const before = this.names();
      const error = failure(await this.ask((doc) => add(add(doc, 'preset'), 'uploaddump', {}, dataUrl)));
      if (error) throw new Error(error);
      await this.load();
      const changed = this.names() !== before;
      status(this.status, changed
        ? `Uploaded ${file.name}: ${count} presets installed.`
        : `Uploaded ${file.name} (${count} presets); the names are as before.`);
    } catch (e) {
      status(this.status, `Upload refused: ${e.message}. The presets are unchanged.`, false);
    }
  }

  // Any answer may carry a failed autosave: the settings were not saved.
  noticeAutosave(answer) {
    const error = failure(answer, true);
    if (error) status(this.status, `Settings ${error}.`, false);
  }

  names() {
    return Array.from(this.list.options, (o) => o.textContent).join('\n');
  }
}
