// Network settings and the login. Settings that move the unit's address
// are confirmed first and the page follows the unit to its new address.
import { add, child, childText, numberAttr } from './xml.js';
import { setIdle, status, failure } from './ui.js';
import { confirmAction } from './confirm.js';

const fields = [
  ['mac', 'MAC address'], ['hostname', 'host name'], ['ip-addr', 'address'], ['ip-mask', 'mask'], ['ip-gateway', 'gateway'],
];

export class Network {
  constructor(ask, root, onHost) {
    this.ask = ask;
    this.onHost = onHost;
    const q = (id) => root.querySelector(`[data-testid="${id}"]`);
    this.q = q;
    this.inForce = null;
    this.dhcpTouched = false;
    this.onTouched = false;
    q('dhcp').addEventListener('change', () => {
      this.dhcpTouched = true;
      this.showDhcp();
    });
    q('network-on').addEventListener('change', () => { this.onTouched = true; });
    q('network-apply').addEventListener('click', () => this.apply());
    q('login-apply').addEventListener('click', () => this.applyLogin());
    // A form only for the browser's password manager: Enter changes nothing.
    q('login-form').addEventListener('submit', (event) => event.preventDefault());
  }

  showDhcp() {
    const dhcp = this.q('dhcp').checked;
    for (const id of ['ip-addr', 'ip-mask', 'ip-gateway']) this.q(id).disabled = dhcp;
  }

  // Reads the settings in force (no values sent: nothing changes).
  async load() {
    await this.request(() => {}, true);
  }

  // One network request; shows what is in force (fields the user is typing
  // in are left alone) and returns it.
  async request(fillValues, read = false) {
    const q = this.q;
    const answer = await this.ask((doc) => {
      const n = add(doc, 'network');
      const ip = add(n, 'ip');
      fillValues({
        n, mac: add(n, 'mac'), host: add(n, 'hostname'), ip, addr: add(ip, 'addr'), mask: add(ip, 'mask'), gateway: add(ip, 'gateway'),
      });
    }, read);
    const n = child(answer, 'network');
    if (!n) throw new Error('the unit did not answer');
    const ip = child(n, 'ip');
    const held = {
      mac: childText(n, 'mac') ?? '', hostname: childText(n, 'hostname') ?? '', dhcp: numberAttr(ip, 'dhcp') > 0,
      'ip-addr': childText(ip, 'addr') ?? '', 'ip-mask': childText(ip, 'mask') ?? '', 'ip-gateway': childText(ip, 'gateway') ?? '',
      on: numberAttr(n, 'on') > 0,
    };
    for (const [id] of fields) setIdle(q(id), held[id]);
    if (!this.dhcpTouched) q('dhcp').checked = held.dhcp;
    if (!this.onTouched) q('network-on').checked = held.on;
    this.showDhcp();
    this.inForce = held;
    // A unit without a host name is told apart by its address.
    this.onHost(held.hostname || held['ip-addr'] || location.hostname);
    return held;
  }

  // Puts the settings in force back into the form.
  showInForce(text) {
    const q = this.q;
    for (const [id] of fields) {
      q(id).value = this.inForce[id];
      q(id).dataset.shown = this.inForce[id];
      status(q(`${id}-feedback`), '');
    }
    q('dhcp').checked = this.inForce.dhcp;
    q('network-on').checked = this.inForce.on;
    this.dhcpTouched = false;
    this.onTouched = false;
    this.showDhcp();
    status(q('network-status'), text);
  }

  async apply() {
    const q = this.q;
    const before = this.inForce;
    const wanted = {
      mac: q('mac').value.trim(), hostname: q('hostname').value.trim(), dhcp: q('dhcp').checked,
      'ip-addr': q('ip-addr').value.trim(), 'ip-mask': q('ip-mask').value.trim(), 'ip-gateway': q('ip-gateway').value.trim(),
    };
    const moves = before && (wanted.dhcp !== before.dhcp || (!wanted.dhcp && (wanted['ip-addr'] !== before['ip-addr']
      || wanted['ip-mask'] !== before['ip-mask'] || wanted['ip-gateway'] !== before['ip-gateway'])));
    if (moves) {
      const where = wanted.dhcp
        ? 'The unit asks a DHCP server for its address: the new address shows on the front panel and at the DHCP server.'
        : `The unit moves to ${wanted['ip-addr']} (mask ${wanted['ip-mask']}, gateway ${wanted['ip-gateway']}).`;
      const sure = await confirmAction({
        heading: 'Change the unit\'s address?',
        body: `${where} Connections to its ${before['ip-addr'] ? `old address ${before['ip-addr']}` : 'address now'} drop, this page's included; the page then reconnects at the new address where it can.`,
        confirm: 'Apply and reconnect',
      });
      if (!sure) return this.showInForce('Not applied: the settings in force are shown again.');
    }
    for (const [id] of fields) status(q(`${id}-feedback`), '');
    status(q('network-status'), 'Applying…');
    let held;
    try {
      held = await this.request((r) => {
        if (this.onTouched) r.n.setAttribute('on', q('network-on').checked ? 1 : 0);
        if (wanted.mac) r.mac.textContent = wanted.mac;
        if (wanted.hostname) r.host.textContent = wanted.hostname;
        r.ip.setAttribute('dhcp', wanted.dhcp ? 1 : 0);
        if (!wanted.dhcp) {
          r.addr.textContent = wanted['ip-addr'];
          r.mask.textContent = wanted['ip-mask'];
          r.gateway.textContent = wanted['ip-gateway'];
        }
      });
    } catch (e) {
      return status(q('network-status'), `Network settings ${failure(e)}.`, false);
    } finally {
      this.dhcpTouched = false;
      this.onTouched = false;
    }
    // The answer holds what is in force: a refused value shows the old one.
    const refused = [];
    for (const [id, label] of fields) {
      const ip = id.startsWith('ip-');
      if (!wanted[id] || (ip && wanted.dhcp)) continue;
      const same = id === 'mac' ? held[id].toLowerCase() === wanted[id].toLowerCase() : held[id] === wanted[id];
      q(id).value = held[id];
      q(id).dataset.shown = held[id];
      if (!same) {
        refused.push(label);
        status(q(`${id}-feedback`), `Not taken: “${wanted[id]}”; ${held[id] || 'none'} is in force`, false);
      }
    }
    if (refused.length) {
      return status(q('network-status'), `Not taken (shown as in force): ${refused.join(', ')}.`, false);
    }
    status(q('network-status'), 'Network settings applied.');
    if (moves) this.follow(before['ip-addr'], held);
  }

  // A page opened at the unit's old address goes to the new one.
  follow(oldAddress, held) {
    const q = this.q;
    if (held.dhcp) {
      return status(q('network-status'), 'Network settings applied. If this page loses the unit, open the address the front panel shows.');
    }
    const url = `${location.protocol}//${held['ip-addr']}${location.port ? `:${location.port}` : ''}/`;
    status(q('network-status'), `Network settings applied. The unit is now at ${url}`);
    if (location.hostname === oldAddress && held['ip-addr'] !== oldAddress) location.assign(url);
  }

  async applyLogin() {
    const q = this.q;
    const user = q('login-user').value;
    const password = q('login-password').value;
    const repeat = q('login-repeat').value;
    const refuse = (text) => status(q('login-status'), text, false);
    if (user === '' || password === '') return refuse('Not changed: both the user name and the password are needed.');
    if (password !== repeat) return refuse('Not changed: the two passwords differ.');
    // The unit never answers the password back: its limit is checked here.
    if (new TextEncoder().encode(password).length > 16) return refuse('Not changed: the password has more than 16 bytes.');
    // The unit takes the two separately: the password goes only after the
    // user name was taken, so a refused name leaves the whole login as it was.
    const login = (fill) => this.ask((doc) => fill(add(add(doc, 'network'), 'login')));
    let nameTaken = false;
    try {
      const answer = await login((l) => add(l, 'username', {}, user));
      const taken = child(child(answer, 'network'), 'login');
      const held = childText(taken, 'username');
      if (held !== user) {
        const reason = (taken && taken.getAttribute('error')) || 'the user name needs 1 to 16 bytes and no colon or control character';
        return refuse(`Login not changed: the unit kept “${held ?? ''}”: ${reason}.`);
      }
      nameTaken = true;
      await login((l) => add(l, 'password', {}, password));
    } catch (e) {
      return refuse(nameTaken ? `The user name is now “${user}”, but the password ${failure(e)}.` : `Login ${failure(e)}.`);
    } finally {
      q('login-password').value = '';
      q('login-repeat').value = '';
    }
    status(q('login-status'), `Login changed: the browser will ask for “${user}” and the new password.`);
  }
}
