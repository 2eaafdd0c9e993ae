// Wires the panels to the two services on the page's own origin: /ws (the
// request API) and /update (the update service).
import { Connection } from './transport.js';
import { makeAsk } from './api.js';
import { Poller } from './meters.js';
import { Channels } from './channels.js';
import { Presets } from './presets.js';
import { System } from './system.js';
import { Network } from './network.js';
import { Firmware } from './firmware.js';
import { cancelConfirmation } from './confirm.js';

const meterPeriodMs = 100;
// Names, presets, network and unit state: what other clients and the front
// panel may change.
const statePeriodMs = 2000;

const q = (id) => document.querySelector(`[data-testid="${id}"]`);
const link = q('link-state');
const main = document.querySelector('main');
const headerControls = document.querySelectorAll('header input');

let channels;
let presets;
let system;
let network;

function showHost(host) {
  q('host-name').textContent = host ? `· ${host}` : '';
  document.title = host ? `${host} · zel8d` : 'zel8d';
}

async function loadState() {
  await channels.loadNames();
  await presets.load();
  await system.refresh();
  await network.load();
  await system.loadVersion();
}

// Out of reach: nothing can be clicked or typed into, the meters are blank.
// Reached but not yet read: still nothing can be changed, or a click would
// act on the page's defaults instead of what the unit holds.
function showLink(up, text = up ? 'connected' : 'not connected') {
  link.textContent = text;
  link.classList.toggle('error', !up);
  document.body.classList.toggle('offline', !up);
  main.inert = !up;
  for (const input of headerControls) input.disabled = !up;
  if (!up) {
    cancelConfirmation();
    channels.blank();
  }
}

// The controls open once every one of them shows what the unit holds: after
// the first full read on this connection (a failed read is tried again by
// the state poll).
let connection = 0;
let unitRead = false;
async function readUnit() {
  const reading = connection;
  await loadState();
  await channels.poll();
  if (reading === connection && api.connected && !unitRead) {
    unitRead = true;
    showLink(true);
  }
}

// The link state is busy while requests wait for the unit: a change made on
// the page has reached the unit once it is not.
const api = new Connection('/ws', (up) => {
  connection++;
  unitRead = false;
  showLink(false, up ? 'reading the unit…' : 'not connected');
  if (up) readUnit().catch(() => {});
}, (busy) => link.setAttribute('aria-busy', String(busy)));
const askUnit = makeAsk(api);
const ask = async (build, read) => {
  const answer = await askUnit(build, read);
  if (presets) presets.noticeAutosave(answer);
  return answer;
};

channels = new Channels(ask, q('strips'), q('bands'));
presets = new Presets(ask, document, () => channels.loadNames());
system = new System(ask, document, (on) => channels.setGlobalOn(on));
network = new Network(ask, document, showHost);
showLink(false);
// Until the first read is done its own poll reads the meters: the page waits
// for the unit's answers alone, not behind meter polls it cannot show yet.
new Poller(meterPeriodMs, () => (api.connected && unitRead ? channels.poll() : Promise.resolve())).start();
new Poller(statePeriodMs, () => (api.connected ? readUnit() : Promise.resolve())).start();

const updater = new Connection('/update', (up) => {
  if (up) firmware.open();
  else firmware.stop();
});
const firmware = new Firmware(updater, document, () => system.version);
