// The web server's user file: one user per line, "name:{SHA}" followed by
// the base64 text of the SHA-1 digest of the password.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct userFileEntry {
    std::string name;
    // 28 base64 characters.
    std::string passwordHash;
};

// The "{SHA}" entries of a user file's text, in file order. Lines of any
// other form (other schemes, comments, a hash of the wrong length) are
// skipped: nobody can log in with them.
std::vector<userFileEntry> parseUserFile(std::string_view text);

// The text of the user file at `path`, at most maxUserFileBytes of it;
// nothing when it cannot be read.
inline constexpr std::size_t maxUserFileBytes = 64 * 1024;
std::optional<std::string> readUserFile(const char* path);

// The base64 text (28 characters) of the SHA-1 digest of `bytes`.
std::string sha1Base64(std::string_view bytes);
