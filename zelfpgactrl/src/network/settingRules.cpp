#include "network/settingRules.h"

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c)
{
    return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

bool isLetterOrDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isLabel(std::string_view label)
{
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    for (const char c : label)
        if (!isLetterOrDigit(c) && c != '-')
            return false;
    return true;
}

}  // namespace

bool isUsableMac(std::string_view text)
{
    if (text.size() != 17)
        return false;
    bool allZero = true;
    for (std::size_t i = 0; i < 17; ++i) {
        if (i % 3 == 2) {
            if (text[i] != ':')
                return false;
        } else if (!isHexDigit(text[i])) {
            return false;
        } else if (text[i] != '0') {
            allZero = false;
        }
    }
    const bool multicast = (hexValue(text[1]) & 1) != 0;
    return !allZero && !multicast;
}

bool isHostName(std::string_view text)
{
    if (text.empty() || text.size() > 253)
        return false;
    for (;;) {
        const std::size_t dot = text.find('.');
        if (!isLabel(text.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        text.remove_prefix(dot + 1);
    }
}

bool isUserName(std::string_view text)
{
    if (text.empty() || text.size() > 16)
        return false;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ':' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

bool isPassword(std::string_view text)
{
    return text.size() <= 16;
}
