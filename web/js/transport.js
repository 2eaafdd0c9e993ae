// One WebSocket to a service on the page's own origin. The services answer
// strictly one reply per message, so requests wait in a queue and only one is
// on the wire at a time; a lost connection fails what waits and is opened
// again after a second. onBusy hears when requests start and stop waiting.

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
      const failed = this.current ? [this.current, ...this.queue] : this.queue;
      this.current = null;
      this.queue = [];
      for (const item of failed) item.reject(new Error('connection lost'));
      this.tellBusy();
      setTimeout(() => this.open(), 1000);
    };
  }

  // Sends a message (string or ArrayBuffer); resolves with the reply text.
  send(message) {
    return new Promise((resolve, reject) => {
      this.queue.push({ message, resolve, reject });
      this.next();
      this.tellBusy();
    });
  }

  // Requests waiting or on the wire: pollers skip a tick while any are.
  get busy() {
    return this.current !== null || this.queue.length > 0;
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
