/*
 * Splits an HTTP Basic Authorization value into user and password. The password is hashed with
 * SHA-1 and compared in constant time with the first user-file entry bearing that user's name.
 */
#include "login/basicLogin.h"

#include "base64/base64.h"
#include "login/userFile.h"

#include <openssl/crypto.h>

#include <cctype>

namespace {

bool startsWithBasic(std::string_view value)
{
    constexpr std::string_view scheme = "basic";
    // At least one character must follow the scheme, so "Basic" alone fails, and that sixth
    // character must be a space.
    if (value.size() <= scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != scheme[i])
            return false;
    return value[scheme.size()] == ' ';
}

}  // namespace

std::optional<basicCredentials> parseBasicAuthorization(std::string_view value)
{
    if (!startsWithBasic(value))
        return std::nullopt;
    // 5 skips the scheme. Spaces are then trimmed from both ends; an all-space token makes
    // find_first_not_of return npos, which is clamped to the size and leaves the token empty.
    std::string_view token = value.substr(5);
    token.remove_prefix(std::min(token.find_first_not_of(' '), token.size()));
    while (!token.empty() && token.back() == ' ')
        token.remove_suffix(1);
    const std::vector<uint8_t> decoded = base64Decode(token);
    const std::string pair(decoded.begin(), decoded.end());
    // The first colon splits, so a password may contain colons: "al:x:y" gives user "al" and
    // password "x:y".
    const std::size_t colon = pair.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    return basicCredentials{pair.substr(0, colon), pair.substr(colon + 1)};
}

bool basicLoginAccepted(std::string_view authorization, std::string_view userFileText)
{
    const std::optional<basicCredentials> given = parseBasicAuthorization(authorization);
    if (!given)
        return false;
    // Hashed once, into the same 28-character text the user file stores. The length check below
    // guards CRYPTO_memcmp, which compares a fixed number of bytes.
    const std::string hash = sha1Base64(given->password);
    for (const userFileEntry& entry : parseUserFile(userFileText)) {
        if (entry.name != given->user)
            continue;
        // As the web server does: the first entry of the name decides.
        return entry.passwordHash.size() == hash.size() &&
               CRYPTO_memcmp(entry.passwordHash.data(), hash.data(), hash.size()) == 0;
    }
    return false;
}
