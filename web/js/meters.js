// The meter blocks: base64 of little-endian float32 values behind a 4-byte
// header (see the answers of mimeCh and mimeGr), and a poller that asks at a
// steady rate without ever having two requests out.

export const channelCount = 8;
export const bandGroupCount = 6;
const channelBlockBytes = 4 + 24 * channelCount;
const bandBlockBytes = 4 + 24 * bandGroupCount;
const fields = ['bias', 'atten', 'activityMin', 'activityMedian', 'noise', 'peak'];

function bytesOf(text, length) {
  let binary;
  try {
    binary = atob((text || '').trim());
  } catch {
    return null;
  }
  if (binary.length !== length) return null;
  return new DataView(Uint8Array.from(binary, (c) => c.charCodeAt(0)).buffer);
}

function readings(view, count) {
  const list = [];
  for (let i = 0; i < count; i++) {
    const entry = {};
    fields.forEach((name, f) => {
      entry[name] = view.getFloat32(4 + 24 * i + 4 * f, true);
    });
    list.push(entry);
  }
  return list;
}

// All channels: switches, links to the next channel and six readings each.
export function decodeChannels(text) {
  const view = bytesOf(text, channelBlockBytes);
  if (!view) return null;
  const bit = (byte, i) => ((view.getUint8(byte) >> i) & 1) === 1;
  return readings(view, channelCount).map((entry, i) => ({
    ...entry,
    on: bit(0, i),
    learn: bit(1, i),
    linkedToNext: i < channelCount - 1 && bit(2, i),
  }));
}

// One channel's six band groups.
export function decodeBands(text) {
  const view = bytesOf(text, bandBlockBytes);
  return view ? readings(view, bandGroupCount) : null;
}

// Calls tick() (which returns a promise) every period ms. A slow answer
// delays the next tick instead of queueing more: the next one starts a full
// period after the previous one started, or at once if that has passed.
export class Poller {
  constructor(periodMs, tick) {
    this.period = periodMs;
    this.tick = tick;
    this.timer = null;
    this.running = false;
  }

  start() {
    if (this.running) return;
    this.running = true;
    this.run();
  }

  stop() {
    this.running = false;
    clearTimeout(this.timer);
  }

  async run() {
    if (!this.running) return;
    const started = performance.now();
    try {
      await this.tick();
    } catch {
      // A lost connection: the next tick tries again.
    }
    if (!this.running) return;
    const wait = Math.max(0, this.period - (performance.now() - started));
    this.timer = setTimeout(() => this.run(), wait);
  }
}
