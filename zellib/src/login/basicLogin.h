// The web login as a client sends it: HTTP Basic ("Authorization: Basic "
// and the base64 text of "user:password"), checked against the user file as
// the web server checks it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct basicCredentials {
    std::string user;
    std::string password;
};

// The user and password of an Authorization header's value: the scheme
// "Basic" in any case, spaces, then base64 text holding a ":". Nothing for
// any other form.
std::optional<basicCredentials> parseBasicAuthorization(std::string_view value);

// Whether the header's value names a user of the user file's text with that
// user's password.
bool basicLoginAccepted(std::string_view authorization, std::string_view userFileText);
