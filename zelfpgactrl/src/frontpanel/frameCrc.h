#pragma once

#include <cstddef>
#include <cstdint>

// The front-panel link's CRC-8: reflected, polynomial byte 0x1F with the top
// bit set on every feedback step (0x9F), initial value 0, no final XOR.
// Check values: no bytes 0x00, "abc" 0x74, "123456789" 0x35. The firmware
// images use the same CRC.
class frameCrc {
public:
    // One bit of the definition, least significant bit of each byte first.
    static constexpr uint8_t bitStep(uint8_t value, bool bit)
    {
        return ((value ^ uint8_t(bit)) & 1) ? uint8_t(((value >> 1) ^ 0x1F) | 0x80) : uint8_t(value >> 1);
    }

    void update(const void* data, std::size_t size);
    uint8_t value() const { return crc; }

private:
    uint8_t crc = 0;
};

uint8_t frameCrc8(const void* data, std::size_t size);
