// The web server's one user: the name and password a login request sets, and
// the user file that nginx checks them against.
#pragma once

#include <string>
#include <string_view>

struct webCredentials {
    std::string username;
    std::string password;

    // Take a value when the rules of settingRules.h allow it; whether taken.
    bool takeUsername(const std::string& text);
    bool takePassword(const std::string& text);

    // The user file's line: name, ":{SHA}", the base64 SHA-1 digest of the
    // password's bytes (up to its first NUL) and a line feed.
    std::string fileLine() const;
};

// The base64 text (28 characters) of the SHA-1 digest of `bytes`.
std::string sha1Base64(std::string_view bytes);

// Replaces the user file at `path` with the one line of `credentials`: a
// temporary file in the same directory, mode 0644 (the server's workers run
// as another user), flushed, then renamed over the old one, so that the
// server never reads a half-written file. While the user name is empty
// nothing is written: the line would replace a working login with one
// nobody can use. 0 when the file holds the credentials or was left alone,
// -1 when it could not be written (it then holds what it held before).
int writeCredentialsFile(const webCredentials& credentials, const char* path);
