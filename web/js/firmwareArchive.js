// A first look at a firmware update archive before it is sent: a gzip'd tar
// with the file MANIFEST at its top, as the unit's update script expects.
// The script checks everything again; this keeps an obviously wrong file
// from starting an update.
import { readTarHeaders, plainName } from './tarArchive.js';

// The update service takes one message of at most 64 MiB.
const maxBytes = 64 * 1024 * 1024;
const maxUnpacked = 1024 * 1024 * 1024;

// Resolves with the number of members; rejects with the reason.
export async function checkFirmwareArchive(buffer) {
  if (buffer.byteLength > maxBytes) throw new Error('the file is larger than 64 MiB');
  let count = 0;
  let manifest = false;
  await readTarHeaders(buffer, maxUnpacked, ({ name, type }) => {
    count++;
    if (plainName(name) === 'MANIFEST' && (type === '0' || type === '\0')) manifest = true;
  });
  if (!manifest) throw new Error('it has no MANIFEST at its top, so it is not an update archive');
  return count;
}
