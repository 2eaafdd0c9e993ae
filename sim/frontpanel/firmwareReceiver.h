#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The panel's side of the firmware transfer: it accepts the unit's write
// request, acknowledges every data block in its next request, and keeps the
// received bytes. Every dropEvery-th acknowledgement is left out, as if the
// link had lost it (0: none).
class firmwareReceiver {
public:
    explicit firmwareReceiver(int dropEvery = 0) : dropEvery(dropEvery) {}

    // A `fw` element of an answer: its base64 text and its crc attribute
    // (null when missing). Returns a line to show, or an empty string.
    std::string take(const char* text, const char* crcAttribute);

    // The acknowledgement to carry in the next request, base64, or empty.
    std::string takeAcknowledgement();

    bool complete() const { return done; }
    bool started() const { return requested; }
    const std::vector<uint8_t>& image() const { return received; }
    const std::string& fileName() const { return name; }
    int sizeBlocks() const { return announcedBlocks; }
    int packets() const { return packetCount; }
    int duplicates() const { return duplicateCount; }
    int dropped() const { return droppedCount; }
    int rejected() const { return rejectedCount; }

private:
    void acknowledge(int block);

    int dropEvery;
    bool requested = false;
    bool done = false;
    int expected = 1;
    std::vector<uint8_t> received;
    std::string name;
    int announcedBlocks = 0;
    std::string pendingAck;
    int ackCount = 0;
    int packetCount = 0;
    int duplicateCount = 0;
    int droppedCount = 0;
    int rejectedCount = 0;
};
