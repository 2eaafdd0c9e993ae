// The texts a network request sets (addresses, MAC address, host name, web
// user name and password), through the rules that guard the commands and the
// web server's user file. The first byte picks the rule; the rest is the text.
#include "network/ipv4.h"
#include "network/settingRules.h"
#include "network/webCredentials.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool onlyOf(const std::string& text, const char* allowed)
{
    return text.find_first_not_of(allowed) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        std::string address;
        const bool valid = normaliseIPv4(text, address);
        check(onlyOf(address, "0123456789."));
        if (valid) {
            // Canonical: normalising again changes nothing, and the number
            // prints back as the same text.
            std::string again;
            check(normaliseIPv4(address, again) && again == address);
            check(ipv4Text(ipv4Value(address)) == address);
            check(broadcastOf(address, prefixOfMask(ipv4Value(address))).size() >= 7);
        } else {
            check(address == "0.0.0.0");
        }
        break;
    }
    case 1:
        if (isUsableMac(text))
            check(text.size() == 17 && onlyOf(text, "0123456789abcdefABCDEF:"));
        break;
    case 2:
        if (isHostName(text))
            check(text.size() <= 253 &&
                  onlyOf(text, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") &&
                  text.front() != '-');
        break;
    default: {
        // Whatever is asked, the user file keeps exactly one line.
        webCredentials c{"admin", ""};
        c.takePassword("");
        const std::size_t half = text.size() / 2;
        c.takeUsername(text.substr(0, half));
        c.takePassword(text.substr(half));
        const std::string line = c.fileLine();
        check(line.find('\n') == line.size() - 1);
        check(line.find(":{SHA}") == c.username.size());
        break;
    }
    }
    return 0;
}
