// The front-panel frame decoder fed arbitrary bytes in arbitrary chunks, as
// the serial port delivers them: each chunk is preceded by one length byte
// (0xF0 and up: 512 to 8192 bytes).
#include "frameCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    frameCodec codec;
    std::size_t at = 0;
    while (at < size) {
        const uint8_t code = data[at++];
        const std::size_t wanted = code >= 0xF0 ? (code - 0xEFu) * 512 : code;
        const std::size_t n = wanted < size - at ? wanted : size - at;
        // Frames left in the buffer come out one per call without data.
        for (bool complete = codec.decode(reinterpret_cast<const char*>(data + at), int(n)); complete;
             complete = codec.decode(nullptr, 0)) {
            if (codec.payload().size() > std::size_t(frameCodec::maxReceivedLength))
                std::abort();
            codec.crcMatches();
        }
        at += n;
    }
    return 0;
}
