// The request API over the WebSocket: one XML request, one XML answer.
import { newRequest, serialise, parseAnswer } from './xml.js';

// ask(build, read): build(doc) fills the request <r>; resolves with the
// answer's root element (zel8d), or null when the unit answered nothing.
// `read` marks a request that changes nothing (a poll).
export function makeAsk(connection) {
  return async (build, read = false) => {
    const doc = newRequest();
    build(doc);
    return parseAnswer(await connection.send(serialise(doc), read));
  };
}
