#include "base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace {

bool inAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::string base64Encode(const uint8_t* data, std::size_t size)
{
    std::string text((size + 2) / 3 * 4 + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), data, static_cast<int>(size));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::vector<uint8_t> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return {};
    const std::size_t letters = std::min(text.find('='), text.size());
    if (!std::all_of(text.begin(), text.begin() + letters, inAlphabet))
        return {};
    // OpenSSL decodes whole groups of four: the letters before the first "="
    // are filled up with zero letters, and only the bytes they carry are kept.
    std::string groups(text.substr(0, letters));
    groups.resize((letters + 3) / 4 * 4, 'A');
    std::vector<uint8_t> bytes(groups.size() / 4 * 3);
    if (EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(groups.data()),
                        static_cast<int>(groups.size())) != static_cast<int>(bytes.size()))
        return {};
    bytes.resize(letters * 6 / 8);
    return bytes;
}
