/*
 * Reassembles and builds front-panel frames. decode appends the incoming bytes to a deque and
 * works in two phases. First, findHeader scans for the 02 00 marker with a length whose complement
 * matches. Then remaining counts down the payload bytes until takePayload moves exactly length
 * bytes into content. Bytes after that payload stay buffered for a later call. encode writes the
 * header and payload into the same content string, which is why an instance serves only one
 * direction.
 */
#include "frameCodec.h"

#include "frameCrc.h"

#include <algorithm>

namespace {

uint16_t littleEndian16(const std::deque<char>& bytes, std::size_t at)
{
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

} // namespace

bool frameCodec::decode(const char* data, int n)
{
    if (n > 0)
        buffer.insert(buffer.end(), data, data + n);
    bool complete = false;
    if (headerEnd < 0) {
        if (buffer.size() < std::size_t(headerSize))
            return false;
        if (findHeader()) {
            // remaining is the count of payload bytes still missing: length 100 with 30 bytes
            // buffered past the header gives 70.
            remaining = int(length) - int(buffer.size() - std::size_t(headerEnd));
            // Garbage before the header goes with the header itself.
            buffer.erase(buffer.begin(), buffer.begin() + headerEnd);
            headerEnd = 0;
            if (remaining <= 0) {
                takePayload();
                complete = true;
            }
        }
    } else {
        // Only newly appended bytes count down; a call with n = 0 leaves remaining as it was.
        remaining -= std::max(n, 0);
        if (remaining < 1) {
            takePayload();
            complete = true;
        }
    }
    // Past maxBuffered, all but the last byte are dropped. searchFrom restarts at 0 because the
    // positions it referred to are gone.
    if (buffer.size() > maxBuffered) {
        buffer.erase(buffer.begin(), buffer.end() - 1);
        searchFrom = 0;
    }
    return complete;
}

// A candidate is taken over only once it is accepted: a rejected one leaves
// no length or position behind that the next read could act on.
bool frameCodec::findHeader()
{
    std::size_t i = searchFrom;
    // The strict < needs at least headerSize + 1 bytes from i. Positions closer to the end are
    // left for a later call, which resumes at searchFrom.
    for (; i + headerSize < buffer.size(); ++i) {
        if (buffer[i] != 0x02 || buffer[i + 1] != 0x00)
            continue;
        const uint16_t candidate = littleEndian16(buffer, i + 2);
        const uint16_t complement = littleEndian16(buffer, i + 4);
        // For example, length 0x0010 needs complement 0xFFEF; a length above 4096 is rejected
        // whatever its complement.
        if (candidate > maxReceivedLength || complement != (candidate ^ 0xFFFF))
            continue;
        headerEnd = int(i) + headerSize;
        length = candidate;
        rxCrc = uint8_t(buffer[i + 6]);
        remaining = candidate;
        searchFrom = 0;
        return true;
    }
    searchFrom = i;
    return false;
}

void frameCodec::takePayload()
{
    // The min keeps taken within the bytes actually buffered.
    const std::size_t taken = std::min<std::size_t>(length, buffer.size());
    content.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(taken));
    buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(taken));
    headerEnd = -1;
    remaining = 0;
}

void frameCodec::discardPartial()
{
    buffer.clear();
    headerEnd = -1;
    remaining = 0;
    searchFrom = 0;
}

// A 5-byte payload gives the header 02 00 05 00 FA FF, then its CRC, then 00.
int frameCodec::encode(std::string_view p)
{
    if (p.size() > std::size_t(maxSentLength))
        return -1;
    const auto l = uint16_t(p.size());
    const auto complement = uint16_t(l ^ 0xFFFF);
    const char header[headerSize] = {
        0x02, 0x00, char(l & 0xFF), char(l >> 8), char(complement & 0xFF), char(complement >> 8),
        char(frameCrc8(p.data(), p.size())), 0x00,
    };
    content.assign(header, headerSize);
    content.append(p);
    return 0;
}

bool frameCodec::crcMatches() const
{
    // This compares against the CRC of the last accepted header, so it is meaningful only after
    // decode returned true.
    return frameCrc8(content.data(), content.size()) == rxCrc;
}
