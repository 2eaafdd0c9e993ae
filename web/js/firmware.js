// Firmware update through the update service: it offers a file input,
// takes the archive as one binary message and then answers each message
// with the installation's status so far. Its answers are markup; they are
// parsed and only their text is shown, line by line.
import { el, status } from './ui.js';

const finishedText = 'Update script finished';

// The text lines of an answer: each <p>, split at its <br> elements.
export function statusLines(markup) {
  const doc = new DOMParser().parseFromString(markup, 'text/html');
  const lines = [];
  for (const p of doc.body.querySelectorAll('p')) {
    let line = '';
    for (const node of p.childNodes) {
      if (node.nodeName === 'BR') {
        lines.push(line);
        line = '';
      } else {
        line += node.textContent;
      }
    }
    lines.push(line);
  }
  return lines.map((l) => l.trim()).filter((l) => l !== '');
}

// Whether the service offers the file input (its answer to "wsopen").
export function offersUpload(markup) {
  const doc = new DOMParser().parseFromString(markup, 'text/html');
  return doc.body.querySelector('input[type="file"]') !== null;
}

export class Firmware {
  constructor(connection, root) {
    this.connection = connection;
    const q = (id) => root.querySelector(`[data-testid="${id}"]`);
    this.file = q('fw-file');
    this.lines = q('fw-status');
    this.state = q('fw-state');
    this.timer = null;
    // The answer to the upload stays on top of the growing status.
    this.head = [];
    this.file.addEventListener('change', () => this.upload());
  }

  async open() {
    try {
      const answer = await this.connection.send('wsopen');
      if (offersUpload(answer)) {
        this.file.disabled = false;
        status(this.state, 'Choose the update archive (.tar.gz).');
      } else {
        // An update ran already in this run of the service: show its status.
        this.file.disabled = true;
        this.show(answer);
        this.follow();
      }
    } catch {
      status(this.state, 'The update service is not reachable.', false);
    }
  }

  async upload() {
    const file = this.file.files[0];
    if (!file) return;
    this.file.disabled = true;
    status(this.state, `Sending ${file.name}…`);
    try {
      const answer = await this.connection.send(await file.arrayBuffer());
      this.head = statusLines(answer);
      this.show('');
      if (this.head.some((l) => l.startsWith('File uploaded'))) {
        this.follow();
      } else {
        // Not taken (not a gzip file, or no room for it): the service waits
        // for another.
        this.file.disabled = false;
        status(this.state, 'The update service did not take this file.', false);
      }
    } catch {
      status(this.state, 'The upload was cut off.', false);
    }
  }

  show(markup) {
    const lines = [...this.head, ...statusLines(markup)];
    this.lines.replaceChildren(...lines.map((l) => el('li', {}, l)));
    const finished = lines.some((l) => l.startsWith(finishedText));
    if (finished) status(this.state, 'Finished.');
    else if (lines.length) status(this.state, 'Updating…');
    return finished;
  }

  // Asks for the status once a second until the script has finished.
  follow() {
    clearTimeout(this.timer);
    this.timer = setTimeout(async () => {
      try {
        if (!this.show(await this.connection.send('status'))) this.follow();
      } catch {
        this.follow();
      }
    }, 1000);
  }
}
