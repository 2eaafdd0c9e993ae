#include "network/webCredentials.h"
#include "fileio/durableFile.h"

#include "network/settingRules.h"

#include <openssl/evp.h>

#include <cassert>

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
    password = text;
    return true;
}

std::string webCredentials::fileLine() const
{
    return username + ":{SHA}" + sha1Base64(password.c_str()) + "\n";
}

std::string sha1Base64(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // SHA-1 is built into libcrypto: only a broken library fails here.
    const int digested = EVP_Digest(bytes.data(), bytes.size(), digest, &digestLength, EVP_sha1(), nullptr);
    assert(digested == 1);
    unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(text, digest, static_cast<int>(digestLength));
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

int writeCredentialsFile(const webCredentials& credentials, const char* path)
{
    if (credentials.username.empty())
        return 0;
    const std::string target(path);
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return replaceFileDurably(dir, name, credentials.fileLine(), 0644) ? 0 : -1;
}
