// A first look at a preset archive before it is sent: a gzip'd tar of
// regular files P0 ... P100. The unit checks it again and has the last word;
// this only turns an obviously wrong file into a clear message at once.

const maxBytes = 8 * 1024 * 1024;
const memberName = /^(\.\/)?P(\d|[1-9]\d|100)$/;

async function gunzip(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  const reader = stream.getReader();
  const parts = [];
  let total = 0;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > maxBytes) throw new Error('it unpacks to more than 8 MiB');
    parts.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

function text(bytes, from, length) {
  const slice = bytes.subarray(from, from + length);
  const end = slice.indexOf(0);
  return new TextDecoder().decode(end < 0 ? slice : slice.subarray(0, end));
}

// Resolves with the number of presets in the archive; rejects with the reason.
export async function checkPresetArchive(buffer) {
  const bytes = new Uint8Array(buffer);
  if (bytes.length > maxBytes) throw new Error('the file is larger than 8 MiB');
  if (bytes.length < 2 || bytes[0] !== 0x1f || bytes[1] !== 0x8b) throw new Error('it is not a gzip file');
  let tar;
  try {
    tar = await gunzip(bytes);
  } catch (e) {
    throw new Error(e.message.startsWith('it ') ? e.message : 'the gzip data is damaged');
  }
  let count = 0;
  for (let at = 0; at + 512 <= tar.length; ) {
    const header = tar.subarray(at, at + 512);
    if (header.every((b) => b === 0)) return count;
    const name = text(tar, at, 100);
    const size = parseInt(text(tar, at + 124, 12).trim() || '0', 8);
    const type = String.fromCharCode(header[156] || 0x30);
    if (!memberName.test(name) || (type !== '0' && type !== '\0') || !(size >= 0)) {
      throw new Error(`it holds "${name}", which is not a preset file`);
    }
    count++;
    at += 512 + Math.ceil(size / 512) * 512;
  }
  if (count === 0) throw new Error('it holds no presets');
  return count;
}
