#include "base64.h"

#include <array>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint8_t invalid = 0xFF;

constexpr std::array<uint8_t, 256> makeValues()
{
    std::array<uint8_t, 256> values {};
    for (auto& v : values)
        v = invalid;
    for (uint8_t i = 0; i < 64; ++i)
        values[static_cast<uint8_t>(alphabet[i])] = i;
    return values;
}

constexpr std::array<uint8_t, 256> values = makeValues();

} // namespace

std::string base64Encode(const uint8_t* data, std::size_t size)
{
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t group = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += alphabet[group >> 6 & 63];
        text += alphabet[group & 63];
    }
    if (size - i == 1) {
        const uint32_t group = uint32_t(data[i]) << 16;
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += "==";
    } else if (size - i == 2) {
        const uint32_t group = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += alphabet[group >> 6 & 63];
        text += '=';
    }
    return text;
}

std::vector<uint8_t> base64Decode(std::string_view text)
{
    std::vector<uint8_t> bytes;
    if (text.size() % 4 != 0)
        return bytes;
    bytes.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int bitCount = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const uint8_t value = values[static_cast<uint8_t>(c)];
        if (value == invalid)
            return {};
        bits = (bits << 6 | value) & 0xFFFFFF;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> bitCount));
        }
    }
    return bytes;
}
