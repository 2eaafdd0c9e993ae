#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cassert>
#include <cstdint>

// The FPGA's block interrupt as the interrupt device reports it. The device
// raises POLLIN when an interrupt has arrived since its last report and
// clears that mark in the report itself, so waiting is all there is to do:
// nothing is read or written, and interrupts that arrive during a cycle are
// seen as one.
class uioDriver {
public:
    explicit uioDriver(const char* path)
        : timeoutMs(100), fd(open(path, O_RDWR)), pollDesc{fd, POLLIN, 0}
    {
        assert(fd != -1);
    }

    ~uioDriver() { close(fd); }

    uioDriver(const uioDriver&) = delete;
    uioDriver& operator=(const uioDriver&) = delete;

    // One wait of at most timeoutMs; true when an interrupt was reported.
    // A time-out or a failed poll (EINTR among others) counts as none.
    bool waitForInterrupt() { return poll(&pollDesc, 1, timeoutMs) == 1; }

private:
    int32_t timeoutMs;
    int32_t fd;
    pollfd pollDesc;
};
