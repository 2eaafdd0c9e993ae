// Unit-wide settings: global switches and start-up mode, audio I/O with the
// sample rate and AES status.
import { add, child, numberAttr, boolAttr } from './xml.js';
import { status, failure } from './ui.js';
import { confirmAction } from './confirm.js';

function text(node, value) {
  node.textContent = value === null || value === undefined ? '–' : String(value);
}

const rateLimits = { min: 44000, max: 100000 };

const bootModes = {
  0: {
    heading: 'Recall the last autosaved settings now?',
    body: 'Every channel takes the autosaved settings now, while audio passes; changes since the last autosave are lost. From now on the unit saves its settings by itself and starts with them.',
  },
  1: {
    heading: 'Reset every channel to the factory settings now?',
    body: 'Every channel is reset now, while audio passes: links are parted, processing and learning switch on and every band group goes back to Bias 0 dB and Atten −10 dB; each channel keeps its own Bias and Atten. The current settings are lost unless stored in a preset first.',
  },
  2: {
    heading: 'Recall preset 0 on every channel now?',
    body: 'Every channel takes the settings of preset 0 now, while audio passes; the current settings are lost unless stored in a preset first. From now on the unit saves its settings by itself.',
  },
};

export class System {
  constructor(ask, root, onGlobalOn) {
    this.ask = ask;
    this.onGlobalOn = onGlobalOn;
    const q = (id) => root.querySelector(`[data-testid="${id}"]`);
    this.q = q;
    this.version = null;
    this.pendingSwitch = new Set();
    this.aesRate = null;
    this.routingShown = false;
    for (const [id, attr] of [['global-on', 'on'], ['global-learn', 'learn']]) {
      const input = q(id);
      input.addEventListener('change', async () => {
        const wanted = input.checked;
        this.pendingSwitch.add(input);
        try {
          if (attr === 'on' && !wanted && !(await confirmAction({
            heading: 'Bypass all eight channels?',
            body: 'Every channel passes its input unprocessed, while audio passes: the noise is no longer suppressed anywhere until Processing is switched on again. Each channel keeps its settings.',
            confirm: 'Bypass all',
          }))) {
            input.checked = true;
            return;
          }
          await this.global({ [attr]: wanted ? 1 : 0 });
        } catch (e) {
          input.checked = !wanted;
          status(q('link-state'), `Switch ${failure(e)}`, false);
        } finally {
          this.pendingSwitch.delete(input);
        }
      });
    }
    q('boot-apply').addEventListener('click', () => this.applyBootMode());
    q('fp-firmware').addEventListener('click', () => this.sendPanelFirmware());
    q('io-apply').addEventListener('click', () => this.selectRouting());
    q('rate-apply').addEventListener('click', () => this.setRate());
  }

  async refresh() {
    await this.global({});
    await this.io({});
  }

  async global(attrs) {
    const answer = await this.ask((doc) => add(doc, 'global', attrs), Object.keys(attrs).length === 0);
    const g = child(answer, 'global');
    if (!g) throw new Error('the unit did not answer');
    const q = this.q;
    const on = numberAttr(g, 'on') > 0;
    if (!this.pendingSwitch.has(q('global-on')) || 'on' in attrs) q('global-on').checked = on;
    if (!this.pendingSwitch.has(q('global-learn')) || 'learn' in attrs) q('global-learn').checked = numberAttr(g, 'learn') > 0;
    this.onGlobalOn(on);
    this.version = g.getAttribute('swVersion');
    text(q('sw-version'), this.version);
    text(q('dsp-version'), g.getAttribute('dspVersion'));
    text(q('fallback'), numberAttr(g, 'fallbackmode') ? 'fallback image' : 'main image');
    return g;
  }

  async applyBootMode() {
    const q = this.q;
    const mode = q('boot-mode').value;
    const sure = await confirmAction({ ...bootModes[mode], confirm: 'Apply now' });
    if (!sure) return;
    try {
      await this.global({ onBoot: mode });
      status(q('boot-status'), `Applied: ${q('boot-mode').selectedOptions[0].textContent}; autosave is on.`);
    } catch (e) {
      status(q('boot-status'), `Start-up mode ${failure(e)}.`, false);
    }
  }

  async sendPanelFirmware() {
    const q = this.q;
    const sure = await confirmAction({
      heading: 'Send the firmware to the front panel?',
      body: 'The unit copies the front-panel firmware from its flash and sends it to the front panel, which restarts with it. The front panel cannot be used until the transfer ends; audio is not interrupted. Do not switch the unit off meanwhile.',
      confirm: 'Send firmware',
    });
    if (!sure) return;
    try {
      await this.global({ reqFPFirmware: 1 });
      status(q('boot-status'), 'Front-panel firmware transfer started.');
    } catch (e) {
      status(q('boot-status'), `Front-panel firmware ${failure(e)}.`, false);
    }
  }

  // The installed version: the update archive puts it beside the page
  // (script/package); a page that came from elsewhere shows none.
  async loadVersion() {
    const answer = await fetch('version', { cache: 'no-store' }).catch(() => null);
    text(this.q('fw-version'), answer && answer.ok ? (await answer.text()).trim() : null);
  }

  async io(attrs) {
    const answer = await this.ask((doc) => add(add(doc, 'io', attrs), 'aes'), Object.keys(attrs).length === 0);
    const io = child(answer, 'io');
    if (!io) throw new Error('the unit did not answer');
    const q = this.q;
    const aes = child(io, 'aes');
    const locked = boolAttr(aes, 'pllds') || boolAttr(aes, 'pllss');
    const select = numberAttr(io, 'select');
    // The choice shows what is in force when the page opens.
    if (!this.routingShown) {
      q('io-select').value = String(select);
      this.routingShown = true;
    }
    text(q('io-current'), select ? `AES3 / Dante${locked ? ' (clock locked)' : ''}` : `Internal${locked ? '' : ' (no clock locked)'}`);
    const rate = numberAttr(io, 'sampleRate');
    text(q('sample-rate'), rate);
    text(q('fpga-version'), io.getAttribute('fpgaVersion'));
    if (aes) {
      this.aesRate = numberAttr(aes, 'sampleRate');
      text(q('aes-rate'), this.aesRate === null ? null : Math.round(this.aesRate));
      text(q('aes-error'), numberAttr(aes, 'error') ? `error ${numberAttr(aes, 'error')}` : 'no error');
      text(q('pll-ds'), boolAttr(aes, 'pllds') ? 'locked' : 'unlocked');
      text(q('pll-ss'), boolAttr(aes, 'pllss') ? 'locked' : 'unlocked');
    }
    return { select, rate, locked };
  }

  // The routing follows the clock lock: a selection the lock overrides is
  // shown as such.
  async selectRouting() {
    const q = this.q;
    const wanted = Number(q('io-select').value);
    status(q('io-feedback'), '');
    try {
      const { select, locked } = await this.io({ select: wanted });
      if (select !== wanted) {
        const reason = locked ? 'a clock is locked, so the unit stays on AES3 / Dante' : 'no clock is locked, so the unit stays on the internal routing';
        status(q('io-feedback'), `Not taken: ${reason}.`, false);
        q('io-select').value = String(select);
      } else {
        status(q('io-feedback'), 'Routing in force.');
      }
    } catch (e) {
      status(q('io-feedback'), `Routing ${failure(e)}.`, false);
    }
  }

  async setRate() {
    const q = this.q;
    const wanted = Number(q('rate').value);
    status(q('rate-feedback'), '');
    if (q('rate').value.trim() === '' || !Number.isInteger(wanted)) {
      return status(q('rate-feedback'), 'Type a whole number of Hz.', false);
    }
    try {
      const { rate } = await this.io({ sampleRate: wanted });
      q('rate').value = String(rate);
      const notes = [];
      if (rate !== wanted) notes.push(`limited to ${rate} Hz (${rateLimits.min} to ${rateLimits.max} Hz)`);
      if (this.aesRate && Math.abs(this.aesRate - rate) > rate * 0.001) {
        notes.push(`differs from the AES input (${Math.round(this.aesRate)} Hz)`);
      }
      status(q('rate-feedback'), notes.length ? `Set, but ${notes.join('; ')}.` : `Set: ${rate} Hz.`, notes.length === 0);
    } catch (e) {
      status(q('rate-feedback'), `Sample rate ${failure(e)}.`, false);
    }
  }
}
