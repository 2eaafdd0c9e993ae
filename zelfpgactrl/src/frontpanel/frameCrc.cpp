#include "frameCrc.h"

#include <array>

namespace {

// The byte-at-a-time table is the bitwise definition run over every byte
// value from a zero register; the register's old value then enters by XOR.
constexpr std::array<uint8_t, 256> makeTable()
{
    std::array<uint8_t, 256> table {};
    for (unsigned byte = 0; byte < 256; ++byte) {
        uint8_t value = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            value = frameCrc::bitStep(value, (byte >> bit) & 1);
        table[byte] = value;
    }
    return table;
}

constexpr std::array<uint8_t, 256> table = makeTable();

} // namespace

void frameCrc::update(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        crc = table[uint8_t(crc ^ bytes[i])];
}

uint8_t frameCrc8(const void* data, std::size_t size)
{
    frameCrc crc;
    crc.update(data, size);
    return crc.value();
}
