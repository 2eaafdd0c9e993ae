// The web server's one user: the name and password hash a login request sets,
// and the user file that nginx (and the WebSocket services) check them
// against.
#pragma once

#include <string>

struct webCredentials {
    std::string username;
    // The password as the user file holds it: the base64 text of its SHA-1
    // digest. The password itself is never kept. Empty while none is known.
    std::string passwordHash;

    // Take a value when the rules of settingRules.h allow it; whether taken.
    bool takeUsername(const std::string& text);
    bool takePassword(const std::string& text);

    // The user file's line: name, ":{SHA}", the hash and a line feed.
    std::string fileLine() const;
};

// What became of a login request.
enum class loginOutcome {
    nothingAsked,     // no user name or password text in the request
    changed,          // the file holds the values asked for
    userRefused,      // the user name breaks the rules: nothing changed
    passwordRefused,  // the password breaks the rules: nothing changed
    noUser,           // no user name in force and none given
    noPassword,       // no password in force and none given
    notWritten,       // the user file could not be written: nothing changed
};

// The credentials a login request asks for, from those in force and the
// request's texts (null when not given): a change of one keeps the other,
// and a refused text changes nothing. On `changed`, `next` holds the
// credentials to write.
loginOutcome planLogin(const webCredentials& held, const char* username, const char* password,
                       webCredentials& next);

// The answer's words for an outcome that is not `changed` or `nothingAsked`.
const char* loginError(loginOutcome outcome);

// The credentials in force: the first user of the user file at `path`, or
// empty ones when it holds none or cannot be read.
webCredentials readCredentialsFile(const char* path);

// Replaces the user file at `path` with the one line of `credentials`: a
// temporary file in the same directory, mode 0644 (the server's workers run
// as another user), flushed, then renamed over the old one, so that the
// server never reads a half-written file. 0 when the file holds the
// credentials, -1 when it could not be written (it then holds what it held
// before) or the credentials lack a name or a password.
int writeCredentialsFile(const webCredentials& credentials, const char* path);
