#pragma once

// Builds a front-panel firmware file as the unit expects it in flash: two
// images of seeded pseudo-random bytes, each after its 16-byte header (size,
// CRC-8, non-zero tag), then `extra` bytes of erased flash (0xFF).
#include "frameCrc.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<uint8_t> makeFirmwareFile(uint32_t size1, uint32_t size2, std::size_t extra = 0,
                                             uint32_t seed = 1)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> file;
    uint32_t tag = 0x46500001;
    for (const uint32_t size : { size1, size2 }) {
        std::vector<uint8_t> image(size);
        for (auto& byte : image)
            byte = uint8_t(random());
        uint8_t header[16] = {};
        for (int i = 0; i < 4; ++i) {
            header[4 + i] = uint8_t(size >> 8 * i);
            header[12 + i] = uint8_t(tag >> 8 * i);
        }
        header[9] = frameCrc8(image.data(), image.size());
        file.insert(file.end(), header, header + sizeof header);
        file.insert(file.end(), image.begin(), image.end());
        ++tag;
    }
    file.insert(file.end(), extra, uint8_t(0xFF));
    return file;
}
