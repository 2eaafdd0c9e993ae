// Wires the panels to the two services on the page's own origin: /ws (the
// request API) and /update (the update service).
import { Connection } from './transport.js';
import { makeAsk } from './api.js';
import { Poller } from './meters.js';
import { Channels } from './channels.js';
import { Presets } from './presets.js';
import { System } from './system.js';
import { Firmware } from './firmware.js';

const meterPeriodMs = 100;
const systemPeriodMs = 2000;

const q = (id) => document.querySelector(`[data-testid="${id}"]`);
const link = q('link-state');

let channels;
let presets;
let system;

async function loadAll() {
  await channels.loadNames();
  await presets.load();
  await system.refresh();
  await system.loadNetwork();
}

const api = new Connection('/ws', (up) => {
  link.textContent = up ? 'connected' : 'not connected';
  link.classList.toggle('error', !up);
  document.body.classList.toggle('offline', !up);
  if (up) loadAll().catch(() => {});
});
const askUnit = makeAsk(api);
const ask = async (build) => {
  const answer = await askUnit(build);
  if (presets) presets.noticeAutosave(answer);
  return answer;
};

channels = new Channels(ask, q('strips'), q('bands'));
presets = new Presets(ask, document, () => channels.loadNames());
system = new System(ask, document);
new Poller(meterPeriodMs, () => (api.connected ? channels.poll() : Promise.resolve())).start();
new Poller(systemPeriodMs, () => (api.connected ? system.refresh() : Promise.resolve())).start();

const updater = new Connection('/update', (up) => {
  if (up) firmware.open();
});
const firmware = new Firmware(updater, document);
