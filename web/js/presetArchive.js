// A first look at a preset archive before it is sent: a gzip'd tar of
// regular files P0 ... P100. The unit checks it again and has the last word;
// this only turns an obviously wrong file into a clear message at once.
import { readTarHeaders, plainName } from './tarArchive.js';

const maxBytes = 8 * 1024 * 1024;
const memberName = /^P(\d|[1-9]\d|100)$/;

// Resolves with the number of presets in the archive; rejects with the reason.
export async function checkPresetArchive(buffer) {
  if (buffer.byteLength > maxBytes) throw new Error('the file is larger than 8 MiB');
  let count = 0;
  await readTarHeaders(buffer, maxBytes, ({ name, type }) => {
    if (!memberName.test(plainName(name)) || (type !== '0' && type !== '\0')) {
      throw new Error(`it holds "${name}", which is not a preset file`);
    }
    count++;
  });
  if (count === 0) throw new Error('it holds no presets');
  return count;
}
