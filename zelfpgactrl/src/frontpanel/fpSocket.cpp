/*
 * Serves the front panel's serial device through dataStream, opened raw and non-blocking. Writes
 * complete partial transfers by polling for room until one shared deadline, while reads return at
 * once with whatever the driver holds. open calls release first, so a repeated open does not leave
 * the earlier descriptor open.
 */
#include "fpSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

fpSocket::~fpSocket()
{
    release();
}

int fpSocket::open()
{
    release();
    // Close-on-exec: the shell commands the application runs must not keep
    // the port open.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1)
        return -1;
    termios settings {};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    // cfmakeraw turns off echo, line editing and signal characters, so every byte value passes
    // through unchanged.
    cfsetspeed(&settings, B921600);
    tcsetattr(fd, TCSANOW, &settings);
    return 0;
}

void fpSocket::release()
{
    if (fd != -1)
        close(fd);
    fd = -1;
}

int fpSocket::write(const char* data, int length)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(writeTimeoutMs);
    int written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd, data + written, std::size_t(length - written));
        if (n > 0) {
            written += int(n);
            continue;
        }
        // EAGAIN (port full), EINTR and a zero-byte write fall through to waiting; any other error
        // ends the loop with what was sent so far.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0)
            break;
        pollfd port { fd, POLLOUT, 0 };
        poll(&port, 1, int(left.count()));
    }
    // A time-out gives a partial count; -1 only when nothing went out, while a zero-length write
    // returns 0.
    return written > 0 || length == 0 ? written : -1;
}

int fpSocket::read(char* buffer, int capacity)
{
    // The port is non-blocking, so with nothing waiting this returns -1 (EAGAIN), as dataStream
    // allows.
    return int(::read(fd, buffer, std::size_t(capacity)));
}

int fpSocket::waitReadable(int timeoutMs)
{
    if (fd == -1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return -1;
    }
    pollfd port { fd, POLLIN, 0 };
    const int ready = poll(&port, 1, timeoutMs);
    // An interrupted poll counts as a time-out, so the caller simply waits again.
    return ready > 0 ? 1 : ready == 0 || errno == EINTR ? 0 : -1;
}
