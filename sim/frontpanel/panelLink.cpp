/*
 * Connects to the Unix stream socket that relays the simulated unit's UART, and runs one request
 * and answer at a time. exchange encodes the request with frameCodec, sends the whole frame and
 * reads until takeFrame finds an answer frame or the time runs out. Bytes read past one frame stay
 * in `received` for the next exchange.
 */
#include "panelLink.h"

#include "frameCrc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

panelLink::~panelLink()
{
    // fd stays -1 when connectTo was never called or failed.
    if (fd != -1)
        close(fd);
}

bool panelLink::connectTo(const std::string& path)
{
    sockaddr_un address {};
    // sun_path needs room for the terminating zero that is copied at 693.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved because close may change it before the caller reads it.
        const int error = errno;
        close(fd);
        fd = -1;
        errno = error;
        return false;
    }
    return true;
}

panelLink::result panelLink::exchange(const std::string& request, std::string& answer, int timeoutMs,
                                      bool damageCrc)
{
    answer.clear();
    // A request that the encoder refuses is reported as linkLost.
    if (tx.encode(request) != 0)
        return result::linkLost;
    std::string frame = tx.payload();
    // Byte 6 is the CRC byte, as in takeFrame's header. XOR with 0x5A always changes it.
    if (damageCrc)
        frame[6] = char(frame[6] ^ 0x5A);
    for (std::size_t sent = 0; sent < frame.size();) {
        // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that would end
        // the process.
        const ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return result::linkLost;
        sent += std::size_t(n);
    }

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    bool crcOk = false;
    // A frame already buffered from an earlier read comes first.
    while (!takeFrame(answer, crcOk)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0)
            return result::noAnswer;
        pollfd link { fd, POLLIN, 0 };
        // On a timeout or an interrupted poll, the loop recomputes the time left and returns
        // noAnswer once it is gone.
        if (poll(&link, 1, int(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 means the unit's side closed the socket.
        if (n <= 0)
            return result::linkLost;
        received.append(buffer, std::size_t(n));
    }
    return crcOk ? result::answered : result::crcMismatch;
}

bool panelLink::takeFrame(std::string& payload, bool& crcOk)
{
    // Scans for a header: 0x02 0x00, a little-endian length and its complement. A length of 5 is
    // 05 00 followed by FA FF. Bytes that do not start a valid header are skipped.
    for (std::size_t start = 0; start + frameCodec::headerSize <= received.size(); ++start) {
        const auto byte = [&](std::size_t i) { return uint8_t(received[start + i]); };
        const unsigned length = byte(2) | byte(3) << 8;
        const unsigned complement = byte(4) | byte(5) << 8;
        if (byte(0) != 0x02 || byte(1) != 0x00 || complement != (length ^ 0xFFFF))
            continue;
        const std::size_t end = start + frameCodec::headerSize + length;
        // The frame is incomplete, so the bytes stay buffered until more arrive.
        if (end > received.size())
            return false;
        payload.assign(received, start + frameCodec::headerSize, length);
        crcOk = frameCrc8(payload.data(), payload.size()) == byte(6);
        // Erasing up to end drops the frame and any garbage that was skipped before it.
        received.erase(0, end);
        return true;
    }
    return false;
}
