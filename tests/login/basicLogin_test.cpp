// The web login as the services check it: the user file's "{SHA}" entries
// and the Authorization header of a handshake.
#include "login/basicLogin.h"
#include "login/userFile.h"
#include "websock/handshake.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// SHA-1 of "zel8d", base64: the sandbox's factory login.
const std::string factoryHash = "y1V8+YVZmS2bYjtu7puLQOAX6Qk=";

// The tests below take substr(6) of this header to reuse its encoded credentials behind another
// scheme word, so its scheme part must be six characters long.
std::string basic(const std::string& pair)
{
    return basicOf(pair);
}

TEST(UserFile, OnlyShaEntriesWithAWholeHashCount)
{
    EXPECT_EQ(sha1Base64("zel8d"), factoryHash);
    // Of these eight lines only admin, crlf and last survive: the comment line, the {PLAIN}
    // scheme, the short hash, the empty name and the name holding a colon are dropped, while a
    // CRLF ending and a missing final newline are accepted.
    const std::string text = "admin:{SHA}" + factoryHash + "\n" +
                             "# comment:{SHA}" + factoryHash + "\n" +
                             "plain:{PLAIN}zel8d\n" +
                             "short:{SHA}abc=\n" +
                             ":{SHA}" + factoryHash + "\n" +
                             "a:b:{SHA}" + factoryHash + "\n" +
                             "crlf:{SHA}" + factoryHash + "\r\n" +
                             "last:{SHA}" + factoryHash;
    const auto entries = parseUserFile(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "admin");
    EXPECT_EQ(entries[0].passwordHash, factoryHash);
    EXPECT_EQ(entries[1].name, "crlf");
    EXPECT_EQ(entries[2].name, "last");
    // Empty text yields no entries rather than an error.
    EXPECT_TRUE(parseUserFile("").empty());
}

TEST(BasicLogin, TheHeaderMustNameAUserOfTheFileWithItsPassword)
{
    // The operator's stored hash is of "n3w:pass", so accepting that login needs the password
    // split only at the first colon.
    const std::string file = "admin:{SHA}" + factoryHash + "\noperator:{SHA}" + sha1Base64("n3w:pass") + "\n";
    // The scheme word matches in any case and may be followed by extra spaces. User names,
    // passwords and trailing characters of the credentials must match exactly. Anything else
    // fails, including a missing colon, an empty side, base64 that isn't a whole number of quads
    // and a scheme other than Basic.
    const struct {
        std::string header;
        bool accepted;
    } cases[] = {
        {basic("admin:zel8d"), true},
        {"basic " + basic("admin:zel8d").substr(6), true},
        {"BASIC   " + basic("admin:zel8d").substr(6) + " ", true},
        {basic("operator:n3w:pass"), true},  // the password may hold ":"
        {basic("admin:wrong"), false},
        {basic("admin:zel8d "), false},
        {basic("Admin:zel8d"), false},
        {basic("nobody:zel8d"), false},
        {basic("admin"), false},
        {basic(":zel8d"), false},
        {basic("admin:"), false},
        {"Basic", false},
        {"Basic ", false},
        {"Basic!" + basic("admin:zel8d").substr(6), false},
        {"Bearer " + basic("admin:zel8d").substr(6), false},
        {"Basic YWRtaW46emVsOGQ", false},  // not a multiple of 4
        {"Basic %%%%", false},
        {"", false},
    };
    // Each failing case prints its header, so a mismatch shows which input went wrong.
    for (const auto& c : cases)
        EXPECT_EQ(basicLoginAccepted(c.header, file), c.accepted) << c.header;
    // An empty user file accepts nobody, even with the factory credentials.
    EXPECT_FALSE(basicLoginAccepted(basic("admin:zel8d"), ""));
    // As the web server does, the first entry of a name decides.
    EXPECT_FALSE(basicLoginAccepted(basic("admin:zel8d"), "admin:{SHA}" + sha1Base64("x") + "\n" + file));
}

TEST(BasicLogin, TheHeaderSplitsAtTheFirstColon)
{
    // Only the first colon splits: "user:pa:ss" gives the user "user" and the password "pa:ss".
    const auto parsed = parseBasicAuthorization(basic("user:pa:ss"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->user, "user");
    EXPECT_EQ(parsed->password, "pa:ss");
    // Credentials with no colon yield an empty result, not a user without a password.
    EXPECT_FALSE(parseBasicAuthorization(basic("no colon")));
}

}  // namespace
