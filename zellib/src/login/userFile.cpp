/*
 * Handles the {SHA} user-file format. parseUserFile splits text into lines and keeps name and hash
 * pairs. readUserFile loads at most maxUserFileBytes from disk. sha1Base64 produces the hash text
 * that basicLogin compares against those entries.
 */
#include "login/userFile.h"

#include <openssl/evp.h>

#include <cassert>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::string_view shaScheme = ":{SHA}";
// Base64 of a 20-byte SHA-1 digest: 4 * ceil(20 / 3) = 28 characters, the last one padding.
constexpr std::size_t hashLength = 28;

}  // namespace

std::vector<userFileEntry> parseUserFile(std::string_view text)
{
    std::vector<userFileEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A final line without a newline still counts; npos empties text and ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Drops a CR before the newline, so CRLF files parse like LF ones.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::size_t scheme = line.find(shaScheme);
        // Skips lines without the scheme, with an empty name (scheme at 0), starting with '#', or
        // with a ':' inside the name. For "bob:{SHA}" followed by 28 characters, scheme is 3 and
        // the name is "bob".
        if (scheme == std::string_view::npos || scheme == 0 || line.front() == '#' ||
            line.substr(0, scheme).find(':') != std::string_view::npos)
            continue;
        const std::string_view hash = line.substr(scheme + shaScheme.size());
        if (hash.size() != hashLength)
            continue;
        entries.push_back({std::string(line.substr(0, scheme)), std::string(hash)});
    }
    return entries;
}

std::optional<std::string> readUserFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return std::nullopt;
    // The buffer starts at full size and is shrunk to what was read. A longer file is cut at
    // maxUserFileBytes without an error.
    std::string text(maxUserFileBytes, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return text;
}

std::string sha1Base64(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // SHA-1 is built into libcrypto: only a broken library fails here.
    const int digested = EVP_Digest(bytes.data(), bytes.size(), digest, &digestLength, EVP_sha1(), nullptr);
    assert(digested == 1);
    (void)digested;
    // Room for the base64 of the largest digest plus the NUL that EVP_EncodeBlock writes. The
    // returned length excludes that NUL.
    unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(text, digest, static_cast<int>(digestLength));
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}
