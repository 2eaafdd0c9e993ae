#pragma once

#include "dataStream.h"

#include <string>

// The front panel's serial port: raw 8N1 at 921600 baud, non-blocking, so
// the front-panel loop polls it and a stop takes effect at once.
class fpSocket : public dataStream {
public:
    // How long write waits in all for a full port to take the rest of a
    // frame (a 4 KiB frame takes 45 ms on the wire).
    static constexpr int writeTimeoutMs = 200;

    explicit fpSocket(std::string devicePath) : path(std::move(devicePath)) {}
    ~fpSocket() override;
    fpSocket(const fpSocket&) = delete;
    fpSocket& operator=(const fpSocket&) = delete;

    int open() override;
    // Closes the port.
    void release() override;
    // Writes all of data: a partial write is completed once the port has
    // room again, for at most writeTimeoutMs. Returns the bytes written
    // (fewer on time-out or error), or −1 when none could be.
    int write(const char* data, int length) override;
    int read(char* buffer, int capacity) override;
    int waitReadable(int timeoutMs) override;

private:
    std::string path;
    int fd = -1;
};
