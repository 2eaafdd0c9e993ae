// Firmware update through the update service: it offers a file input,
// takes the archive as one binary message and then answers each message
// with the installation's status so far. Its answers are markup; they are
// parsed and only their text is shown, line by line.
//
// Before the upload, any message but "wsopen" and the empty one would be
// taken for an archive: the status is therefore asked with empty messages,
// only while connected, and after a reconnect the page starts again with
// "wsopen".
import { el, status } from './ui.js';
import { checkFirmwareArchive } from './firmwareArchive.js';
import { confirmAction } from './confirm.js';

const finishedText = 'Update script finished';
const pollMs = 1000;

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
  // version() gives the software version the unit runs now.
  constructor(connection, root, version) {
    this.connection = connection;
    this.version = version;
    const q = (id) => root.querySelector(`[data-testid="${id}"]`);
    this.file = q('fw-file');
    this.lines = q('fw-status');
    this.state = q('fw-state');
    this.result = q('fw-result');
    this.banner = q('fw-banner');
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
        this.banner.hidden = true;
        status(this.state, 'Choose the update archive (.tar.gz).');
      } else {
        // An update runs or ran in this run of the service: follow it.
        this.file.disabled = true;
        if (!this.show(answer)) this.follow();
      }
    } catch {
      status(this.state, 'The update service is not reachable.', false);
    }
  }

  // The connection is gone: no more status requests until open() again.
  stop() {
    clearTimeout(this.timer);
    this.timer = null;
    this.file.disabled = true;
    if (!this.banner.hidden) status(this.state, 'Connection to the update service lost; the update goes on in the unit. Reconnecting…', false);
  }

  async upload() {
    const file = this.file.files[0];
    if (!file) return;
    this.file.value = '';
    status(this.result, '');
    let members;
    try {
      status(this.state, `Checking ${file.name}…`);
      members = await checkFirmwareArchive(await file.arrayBuffer());
    } catch (e) {
      return status(this.state, `Not sent: ${file.name}: ${e.message}.`, false);
    }
    const sure = await confirmAction({
      heading: `Install ${file.name}?`,
      body: `The unit runs software ${this.version() ?? '(unknown)'} now. The unit's update script checks and installs the ${members} files of ${file.name}; this runs once per start of the unit. Do not switch the unit off until this page shows the script's result.`,
      confirm: 'Install update',
    });
    if (!sure) return status(this.state, `Not sent: ${file.name}. Nothing was changed.`);
    this.file.disabled = true;
    this.banner.hidden = false;
    status(this.state, `Sending ${file.name}…`);
    try {
      const answer = await this.connection.send(await file.arrayBuffer());
      this.head = statusLines(answer);
      this.show('');
      if (this.head.some((l) => l.startsWith('File uploaded'))) {
        this.follow();
      } else {
        // Not taken (no room for it): the service waits for another.
        this.banner.hidden = true;
        this.file.disabled = false;
        status(this.state, `The update service did not take the file: ${this.head.join(' ') || 'no reason given'}.`, false);
      }
    } catch {
      status(this.state, 'The upload was cut off; the page asks the unit how far it got once it reconnects.', false);
    }
  }

  // Shows the status; true once the script has ended, with its result.
  show(markup) {
    const lines = [...this.head, ...statusLines(markup)];
    this.lines.replaceChildren(...lines.map((l) => el('li', {}, l)));
    const end = lines.findIndex((l) => l.startsWith(finishedText));
    if (end < 0) {
      this.banner.hidden = false;
      status(this.state, 'Updating…');
      return false;
    }
    this.banner.hidden = true;
    status(this.state, 'The update script has ended. Restart the unit to run another update.');
    // The script's own last line is its result.
    const last = lines.slice(0, end).filter((l) => !l.startsWith('File uploaded')).pop();
    if (last === undefined) status(this.result, 'The update script reported no result.', false);
    else status(this.result, last, !/fail|error/i.test(last));
    return true;
  }

  // Asks for the status once a second until the script has ended.
  follow() {
    clearTimeout(this.timer);
    this.timer = setTimeout(async () => {
      if (!this.connection.connected) return;
      try {
        if (!this.show(await this.connection.send(''))) this.follow();
      } catch {
        // Lost: stop() ran; open() starts over after the reconnect.
      }
    }, pollMs);
  }
}
