// Unit-wide settings: global switches and start-up mode, audio I/O with the
// sample rate and AES status, network and login.
import { add, child, childText, numberAttr, boolAttr } from './xml.js';
import { status } from './ui.js';

function text(node, value) {
  node.textContent = value === null || value === undefined ? '–' : String(value);
}

export class System {
  constructor(ask, root) {
    this.ask = ask;
    const q = (id) => root.querySelector(`[data-testid="${id}"]`);
    this.q = q;
    q('global-on').addEventListener('change', (e) => this.global({ on: e.target.checked ? 1 : 0 }));
    q('global-learn').addEventListener('change', (e) => this.global({ learn: e.target.checked ? 1 : 0 }));
    q('boot-apply').addEventListener('click', async () => {
      await this.global({ onBoot: q('boot-mode').value });
      status(q('boot-status'), 'Start-up mode applied; autosave is on.');
    });
    q('fp-firmware').addEventListener('click', async () => {
      await this.global({ reqFPFirmware: 1 });
      status(q('boot-status'), 'Front-panel firmware transfer started.');
    });
    q('io-apply').addEventListener('click', () => this.io({ select: q('io-select').value }));
    q('rate-apply').addEventListener('click', () => this.io({ sampleRate: q('rate').value }));
    q('dhcp').addEventListener('change', () => this.showDhcp());
    // The switch is sent only once the user has touched it.
    this.onTouched = false;
    q('network-on').addEventListener('change', () => { this.onTouched = true; });
    q('network-apply').addEventListener('click', () => this.applyNetwork());
    q('login-apply').addEventListener('click', () => this.applyLogin());
  }

  async refresh() {
    await this.global({});
    await this.io({});
  }

  async global(attrs) {
    const answer = await this.ask((doc) => add(doc, 'global', attrs));
    const g = child(answer, 'global');
    if (!g) return;
    const q = this.q;
    if (document.activeElement !== q('global-on')) q('global-on').checked = numberAttr(g, 'on') > 0;
    if (document.activeElement !== q('global-learn')) q('global-learn').checked = numberAttr(g, 'learn') > 0;
    text(q('sw-version'), g.getAttribute('swVersion'));
    text(q('dsp-version'), g.getAttribute('dspVersion'));
    text(q('fallback'), numberAttr(g, 'fallbackmode') ? 'fallback image' : 'main image');
  }

  // The installed version: the update archive puts it beside the page
  // (script/package); a page that came from elsewhere shows none.
  async loadVersion() {
    const answer = await fetch('version', { cache: 'no-store' }).catch(() => null);
    text(this.q('fw-version'), answer && answer.ok ? (await answer.text()).trim() : null);
  }

  async io(attrs) {
    const answer = await this.ask((doc) => add(add(doc, 'io', attrs), 'aes'));
    const io = child(answer, 'io');
    if (!io) return;
    const q = this.q;
    text(q('io-current'), numberAttr(io, 'select') ? 'AES3 / Dante (PLL locked)' : 'internal');
    text(q('sample-rate'), numberAttr(io, 'sampleRate'));
    text(q('fpga-version'), io.getAttribute('fpgaVersion'));
    const aes = child(io, 'aes');
    if (aes) {
      const rate = numberAttr(aes, 'sampleRate');
      text(q('aes-rate'), rate === null ? null : Math.round(rate));
      text(q('aes-error'), numberAttr(aes, 'error') ? `error ${numberAttr(aes, 'error')}` : 'no error');
      text(q('pll-ds'), boolAttr(aes, 'pllds') ? 'locked' : 'unlocked');
      text(q('pll-ss'), boolAttr(aes, 'pllss') ? 'locked' : 'unlocked');
    }
  }

  showDhcp() {
    const q = this.q;
    const dhcp = q('dhcp').checked;
    for (const id of ['ip-addr', 'ip-mask', 'ip-gateway']) q(id).disabled = dhcp;
  }

  // Reads the settings in force (no values sent: nothing changes).
  async loadNetwork() {
    await this.network(() => {});
  }

  async network(fillValues) {
    const q = this.q;
    const answer = await this.ask((doc) => {
      const n = add(doc, 'network');
      const mac = add(n, 'mac');
      const host = add(n, 'hostname');
      const ip = add(n, 'ip');
      const addr = add(ip, 'addr');
      const mask = add(ip, 'mask');
      const gateway = add(ip, 'gateway');
      fillValues({ n, mac, host, ip, addr, mask, gateway });
    });
    const n = child(answer, 'network');
    if (!n) return null;
    const set = (id, value) => { if (value !== null) q(id).value = value; };
    set('mac', childText(n, 'mac'));
    set('hostname', childText(n, 'hostname'));
    const ip = child(n, 'ip');
    if (ip) {
      q('dhcp').checked = numberAttr(ip, 'dhcp') > 0;
      set('ip-addr', childText(ip, 'addr'));
      set('ip-mask', childText(ip, 'mask'));
      set('ip-gateway', childText(ip, 'gateway'));
    }
    if (n.hasAttribute('on')) q('network-on').checked = numberAttr(n, 'on') > 0;
    this.showDhcp();
    return n;
  }

  async applyNetwork() {
    const q = this.q;
    const wanted = {
      mac: q('mac').value.trim(), hostname: q('hostname').value.trim(), dhcp: q('dhcp').checked,
      addr: q('ip-addr').value.trim(), mask: q('ip-mask').value.trim(), gateway: q('ip-gateway').value.trim(),
    };
    status(q('network-status'), 'Applying…');
    const n = await this.network((r) => {
      if (this.onTouched) r.n.setAttribute('on', q('network-on').checked ? 1 : 0);
      if (wanted.mac) r.mac.textContent = wanted.mac;
      if (wanted.hostname) r.host.textContent = wanted.hostname;
      r.ip.setAttribute('dhcp', wanted.dhcp ? 1 : 0);
      if (!wanted.dhcp) {
        r.addr.textContent = wanted.addr;
        r.mask.textContent = wanted.mask;
        r.gateway.textContent = wanted.gateway;
      }
    });
    if (!n) return status(q('network-status'), 'The unit did not answer.', false);
    // The answer holds what is in force: a refused value shows the old one.
    const refused = [];
    if (wanted.mac && q('mac').value.toLowerCase() !== wanted.mac.toLowerCase()) refused.push('MAC address');
    if (wanted.hostname && q('hostname').value !== wanted.hostname) refused.push('host name');
    if (!wanted.dhcp) {
      if (q('ip-addr').value !== wanted.addr) refused.push('address');
      if (q('ip-mask').value !== wanted.mask) refused.push('mask');
      if (q('ip-gateway').value !== wanted.gateway) refused.push('gateway');
    }
    status(q('network-status'), refused.length
      ? `Not taken (shown as in force): ${refused.join(', ')}.`
      : 'Network settings applied.', refused.length === 0);
  }

  async applyLogin() {
    const q = this.q;
    const user = q('login-user').value;
    const password = q('login-password').value;
    const answer = await this.ask((doc) => {
      const login = add(add(doc, 'network'), 'login');
      add(login, 'username', {}, user);
      add(login, 'password', {}, password);
    });
    q('login-password').value = '';
    const login = child(child(answer, 'network'), 'login');
    const held = childText(login, 'username');
    if (login && login.getAttribute('changed') === '1') {
      const which = password === '' ? 'the password in force' : 'the new password';
      status(q('login-status'), `Login changed: the browser will ask for "${held}" and ${which}.`);
    } else {
      const reason = (login && login.getAttribute('error')) || 'give a user name, a password or both';
      status(q('login-status'), `Login not changed: ${reason}.`, false);
    }
  }
}
