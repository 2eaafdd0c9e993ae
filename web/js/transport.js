// One WebSocket to a service on the page's own origin. The services answer
// strictly one reply per message, so requests wait in a queue and only one is
// on the wire at a time; a lost connection fails what waits and is opened
// again after a second. A request that loses its connection on the wire is
// unconfirmed (the unit may have taken it); the page reads the unit anew once
// it is back. onBusy hears when changes start and stop waiting: a read (a
// poll) does not count, or steady polling would keep it busy for good.

export function serviceUrl(path) {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${location.host}${path}`;
}

export class Connection {
  constructor(path, onState = () => {}, onBusy = () => {}) {
    this.url = serviceUrl(path);
    this.onState = onState;
    this.onBusy = onBusy;
    this.wasBusy = false;
    this.queue = [];
    this.current = null;
    this.socket = null;
    this.decoder = new TextDecoder();
    this.open();
  }

  get connected() {
    return this.socket !== null && this.socket.readyState === WebSocket.OPEN;
  }

  open() {
    const socket = new WebSocket(this.url);
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    socket.onopen = () => {
      this.onState(true);
      this.next();
    };
    socket.onmessage = (event) => {
      const text = typeof event.data === 'string' ? event.data : this.decoder.decode(event.data);
      const done = this.current;
      this.current = null;
      if (done) done.resolve(text);
      this.next();
      this.tellBusy();
    };
    socket.onclose = () => {
      this.socket = null;
      this.onState(false);
      // The request on the wire may have reached the unit; the ones queued
      // behind it did not.
      if (this.current) this.current.reject(new Error('no answer'));
      for (const item of this.queue) item.reject(new Error('connection lost'));
      this.current = null;
      this.queue = [];
      this.tellBusy();
      setTimeout(() => this.open(), 1000);
    };
  }

  // Sends a message (string or ArrayBuffer); resolves with the reply text.
  // `read`: the message only reads, it changes nothing in the unit.
  send(message, read = false) {
    return new Promise((resolve, reject) => {
      this.queue.push({ message, read, resolve, reject });
      this.next();
      this.tellBusy();
    });
  }

  // Changes waiting or on the wire.
  get busy() {
    return [this.current, ...this.queue].some((item) => item && !item.read);
  }

  tellBusy() {
    if (this.busy === this.wasBusy) return;
    this.wasBusy = this.busy;
    this.onBusy(this.busy);
  }

  next() {
    if (this.current || !this.connected || this.queue.length === 0) return;
    this.current = this.queue.shift();
    this.socket.send(this.current.message);
  }
}
