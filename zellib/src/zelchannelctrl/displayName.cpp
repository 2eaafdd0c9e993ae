/*
 * Validates a name by decoding it as UTF-8 one code point at a time, refusing it at the first
 * malformed sequence or non-printable character, after a check of its length in bytes.
 */
#include "zelchannelctrl/displayName.h"

#include <cstdint>

namespace {

// The code point of the UTF-8 sequence at text[pos], moving pos past it; -1
// for anything that is not the shortest encoding of a scalar value.
int32_t nextCodePoint(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    std::size_t length = 0;
    int32_t cp = 0;
    int32_t least = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        least = 0x10000;
    } else {
        return -1;
    }
    // pos is below the size here, so the subtraction cannot wrap; a sequence cut off by the
    // string's end is refused.
    if (text.size() - pos < length)
        return -1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    pos += length;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    return cp;
}

bool printable(int32_t cp)
{
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
        return false;
    return cp != 0xFFFE && cp != 0xFFFF;
}

}  // namespace

bool isDisplayName(std::string_view text)
{
    if (text.size() > maxDisplayNameBytes)
        return false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const int32_t cp = nextCodePoint(text, pos);
        if (cp < 0 || !printable(cp))
            return false;
    }
    return true;
}
