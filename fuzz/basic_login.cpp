// The login a WebSocket handshake carries and the user file it is checked
// against: the input is an Authorization header's value, a NUL byte, and the
// user file's text. Whatever the file holds, its entries are whole; whatever
// the header holds, a user file made for the login it names admits it.
#include "login/basicLogin.h"
#include "login/userFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view header = input.substr(0, split);
    const std::string_view file = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    for (const userFileEntry& entry : parseUserFile(file)) {
        check(entry.passwordHash.size() == 28);
        check(!entry.name.empty() && entry.name.find_first_of(":\n") == std::string::npos);
    }
    (void)basicLoginAccepted(header, file);

    const auto given = parseBasicAuthorization(header);
    if (given && !given->user.empty() && given->user.find_first_of(":\r\n") == std::string::npos &&
        given->user.front() != '#') {
        const std::string own = given->user + ":{SHA}" + sha1Base64(given->password) + "\n";
        check(basicLoginAccepted(header, own));
        check(!basicLoginAccepted(header, given->user + ":{SHA}" + sha1Base64(given->password + "x") + "\n"));
    }
    return 0;
}
