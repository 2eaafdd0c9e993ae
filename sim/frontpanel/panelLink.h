#pragma once

#include "frameCodec.h"

#include <string>

// The panel's end of the serial link: a connection to the socket that the
// simulated unit relays its UART to, one request frame out, one answer
// frame back. Answers are read independently of the unit's decoder.
class panelLink {
public:
    panelLink() = default;
    ~panelLink();
    panelLink(const panelLink&) = delete;
    panelLink& operator=(const panelLink&) = delete;

    // Connects to the socket at path; false (errno set) when that fails.
    bool connectTo(const std::string& path);

    enum class result { answered, crcMismatch, noAnswer, linkLost };

    // Sends request in a frame (with a wrong CRC byte when damageCrc) and
    // waits up to timeoutMs for the answer frame, whose payload goes to
    // answer.
    result exchange(const std::string& request, std::string& answer, int timeoutMs, bool damageCrc = false);

private:
    // The panel's own reading of answer frames: a frame is complete as soon
    // as its header and payload are in, an empty one with its 8 bytes.
    bool takeFrame(std::string& payload, bool& crcOk);

    int fd = -1;
    std::string received;
    frameCodec tx;
};
