#pragma once

// A byte stream that the front-panel loop can serve. The operations keep
// their slot order (open, release, write, read,
// waitReadable); the destructor comes last.
class dataStream {
public:
    // Opens and configures the stream: 0, or −1 when it cannot be opened
    // (the loop carries on; every read then fails).
    virtual int open() = 0;
    virtual void release() = 0;
    // Bytes written, or −1.
    virtual int write(const char* data, int length) = 0;
    // Bytes read, 0, or −1 (also when nothing is waiting).
    virtual int read(char* buffer, int capacity) = 0;
    // Waits at most timeoutMs for bytes to read: 1 when some wait (or the
    // stream reports an error a read will show), 0 on time-out, −1 when the
    // stream is not open (after waiting the time-out, so a caller's loop
    // does not spin).
    virtual int waitReadable(int timeoutMs) = 0;
    virtual ~dataStream() = default;
};
