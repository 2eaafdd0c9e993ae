#include "network/webCredentials.h"
#include "fileio/durableFile.h"
#include "login/userFile.h"

#include "network/settingRules.h"

bool webCredentials::takeUsername(const std::string& text)
{
    if (!isUserName(text))
        return false;
    username = text;
    return true;
}

bool webCredentials::takePassword(const std::string& text)
{
    if (!isPassword(text))
        return false;
    passwordHash = sha1Base64(text.c_str());
    return true;
}

std::string webCredentials::fileLine() const
{
    return username + ":{SHA}" + passwordHash + "\n";
}

loginOutcome planLogin(const webCredentials& held, const char* username, const char* password,
                       webCredentials& next)
{
    if (!username && !password)
        return loginOutcome::nothingAsked;
    next = held;
    if (username && !next.takeUsername(username))
        return loginOutcome::userRefused;
    if (password && !next.takePassword(password))
        return loginOutcome::passwordRefused;
    if (next.username.empty())
        return loginOutcome::noUser;
    if (next.passwordHash.empty())
        return loginOutcome::noPassword;
    return loginOutcome::changed;
}

const char* loginError(loginOutcome outcome)
{
    switch (outcome) {
    case loginOutcome::userRefused:
        return "user name refused: 1 to 16 characters, no \":\" and no control characters";
    case loginOutcome::passwordRefused:
        return "password refused: at most 16 characters";
    case loginOutcome::noUser:
        return "no user name in force: give one with the password";
    case loginOutcome::noPassword:
        return "no password in force: give one with the user name";
    case loginOutcome::notWritten:
        return "the user file could not be written";
    case loginOutcome::nothingAsked:
    case loginOutcome::changed:
        break;
    }
    return "";
}

webCredentials readCredentialsFile(const char* path)
{
    const std::optional<std::string> text = readUserFile(path);
    if (!text)
        return {};
    const std::vector<userFileEntry> users = parseUserFile(*text);
    if (users.empty())
        return {};
    return {users.front().name, users.front().passwordHash};
}

int writeCredentialsFile(const webCredentials& credentials, const char* path)
{
    if (credentials.username.empty() || credentials.passwordHash.empty())
        return -1;
    const std::string target(path);
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return replaceFileDurably(dir, name, credentials.fileLine(), 0644) ? 0 : -1;
}
