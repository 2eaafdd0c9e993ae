/*
 * Handles the panel's side of a firmware transfer that travels base64-encoded inside answers. A
 * packet is byte 0 = 0, then an opcode (2 = write request, 3 = data), a big-endian 16-bit number
 * and a body. A write request resets the receiver and queues an acknowledgement of block 0. Data
 * blocks must arrive in order from 1, and each one queues its own acknowledgement. The caller
 * collects that acknowledgement with takeAcknowledgement for the next request, and a data block
 * shorter than 512 bytes ends the transfer.
 */
#include "firmwareReceiver.h"

#include "frameCrc.h"

#include <base64/base64.h>

#include <cstdlib>
#include <cstring>

namespace {

// A 1000-byte image arrives as blocks of 512 and 488 bytes. An exact multiple, such as 1024 bytes,
// needs a third block with an empty body to finish.
constexpr int blockSize = 512;

} // namespace

void firmwareReceiver::acknowledge(int block)
{
    ++ackCount;
    // ackCount includes the acknowledgements that are left out. With dropEvery 3, the 3rd, 6th,
    // 9th and so on are counted but never queued.
    if (dropEvery > 0 && ackCount % dropEvery == 0) {
        ++droppedCount;
        return;
    }
    const uint8_t ack[4] = { 0, 4, uint8_t(block >> 8), uint8_t(block) };
    // Only one acknowledgement is held. A newer one replaces one that has not been taken.
    pendingAck = base64Encode(ack, sizeof ack);
}

std::string firmwareReceiver::takeAcknowledgement()
{
    std::string ack;
    // The swap empties pendingAck, so each acknowledgement goes out in one request only.
    ack.swap(pendingAck);
    return ack;
}

std::string firmwareReceiver::take(const char* text, const char* crcAttribute)
{
    if (!text)
        return {};
    ++packetCount;
    // The CRC covers the base64 text, not the decoded bytes, and the attribute is decimal. An
    // attribute that is not a number parses as 0.
    if (!crcAttribute || std::strtoul(crcAttribute, nullptr, 10) != frameCrc8(text, std::strlen(text))) {
        ++rejectedCount;
        return "firmware: packet with a wrong or missing crc ignored";
    }
    const std::vector<uint8_t> p = base64Decode(text);
    if (p.size() < 4 || p[0] != 0) {
        ++rejectedCount;
        return "firmware: malformed packet ignored";
    }
    // For a write request this is the announced number of full blocks, shown at 275. For data it
    // is the block number. For example, bytes 0x01 0x02 give 258.
    const int number = p[2] << 8 | p[3];
    if (p[1] == 2) {
        // A write request: opcode, size bytes, file name, 0, "octet", 0.
        const auto* nameStart = reinterpret_cast<const char*>(p.data() + 4);
        // strnlen is bounded by the packet, so a name without its terminating zero cannot read
        // past the end.
        const std::size_t nameLength = strnlen(nameStart, p.size() - 4);
        const std::size_t modeStart = 4 + nameLength + 1;
        if (modeStart >= p.size()
            || std::string(reinterpret_cast<const char*>(p.data() + modeStart),
                           strnlen(reinterpret_cast<const char*>(p.data() + modeStart), p.size() - modeStart))
                != "octet") {
            ++rejectedCount;
            return "firmware: write request without octet mode ignored";
        }
        // A repeated request arrives when the acknowledgement of block 0 was lost. It restarts the
        // transfer the same way but is not reported again.
        const bool repeated = requested && !done && expected == 1;
        requested = true;
        done = false;
        expected = 1;
        received.clear();
        name.assign(nameStart, nameLength);
        announcedBlocks = number;
        acknowledge(0);
        if (repeated)
            return {};
        return "firmware: write request for " + name + ", " + std::to_string(number) + " full blocks";
    }
    // Once a transfer is done, only a repeat of its last block is let through, so that it can be
    // acknowledged again.
    if (p[1] != 3 || !requested || (done && number != expected - 1)) {
        ++rejectedCount;
        return "firmware: unexpected packet ignored";
    }
    if (number != expected) {
        // A block sent again because its acknowledgement was lost.
        ++duplicateCount;
        // Only the block just before the expected one is acknowledged again. Older blocks and
        // blocks from ahead are counted and otherwise dropped.
        if (number == expected - 1)
            acknowledge(number);
        return {};
    }
    received.insert(received.end(), p.begin() + 4, p.end());
    ++expected;
    acknowledge(number);
    if (p.size() - 4 < std::size_t(blockSize)) {
        done = true;
        return "firmware: " + std::to_string(received.size()) + " bytes received in "
            + std::to_string(number) + " blocks";
    }
    return {};
}
