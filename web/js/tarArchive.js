// Reads a gzip'd tar in the browser before it is sent: the members' headers,
// in order, while the whole gzip stream is checked to its end. Nothing is
// kept but the headers.

function text(bytes, from, length) {
  const slice = bytes.subarray(from, from + length);
  const end = slice.indexOf(0);
  return new TextDecoder().decode(end < 0 ? slice : slice.subarray(0, end));
}

function header(block) {
  const name = text(block, 0, 100);
  const prefix = block[257] === 0x75 ? text(block, 345, 155) : ''; // "ustar"
  return {
    name: prefix ? `${prefix}/${name}` : name,
    size: parseInt(text(block, 124, 12).trim() || '0', 8),
    type: String.fromCharCode(block[156] || 0x30),
  };
}

function joined(a, b) {
  const out = new Uint8Array(a.length + b.length);
  out.set(a);
  out.set(b, a.length);
  return out;
}

// Calls member({ name, size, type }) for each member; resolves once the gzip
// stream has been read to its end. Rejects with the reason, worded as
// "it ..." / "the ...": not gzip, damaged, larger than `limit` unpacked.
export async function readTarHeaders(buffer, limit, member) {
  const bytes = new Uint8Array(buffer);
  if (bytes.length < 2 || bytes[0] !== 0x1f || bytes[1] !== 0x8b) throw new Error('it is not a gzip file');
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip')).getReader();
  let pending = new Uint8Array(0);
  let skip = 0;
  let total = 0;
  let ended = false;
  try {
    for (;;) {
      let chunk;
      try {
        chunk = await reader.read();
      } catch {
        throw new Error('the gzip data is damaged');
      }
      if (chunk.done) break;
      total += chunk.value.length;
      if (total > limit) throw new Error(`it unpacks to more than ${limit / (1024 * 1024)} MiB`);
      if (ended) continue;
      pending = joined(pending, chunk.value);
      for (;;) {
        if (skip > 0) {
          const dropped = Math.min(skip, pending.length);
          pending = pending.subarray(dropped);
          skip -= dropped;
          if (skip > 0) break;
        }
        if (pending.length < 512) break;
        const block = pending.subarray(0, 512);
        pending = pending.subarray(512);
        if (block.every((b) => b === 0)) {
          ended = true;
          break;
        }
        const entry = header(block);
        if (!(entry.size >= 0)) throw new Error('it is not a tar archive');
        member(entry);
        skip = Math.ceil(entry.size / 512) * 512;
      }
    }
  } finally {
    reader.cancel().catch(() => {});
  }
  if (!ended && (pending.length > 0 || skip > 0)) throw new Error('the archive is cut off');
}

// A member name without a leading "./".
export function plainName(name) {
  return name.replace(/^(\.\/)+/, '');
}
