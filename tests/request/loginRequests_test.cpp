// Login requests of a program run that started with a login in the user
// file: the design record, and with it the login in force, is made by this
// test's first request, after the file is in place.
#include "login/userFile.h"
#include "request/requestFixture.h"

#include <tinyxml2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

const char* const credFile = "/etc/nginx/cred";
const char* const factoryUser = "admin";
const char* const factoryPassword = "zel8d";

std::string readFile(const char* path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string line(const std::string& user, const std::string& password)
{
    return user + ":{SHA}" + sha1Base64(password) + "\n";
}

class LoginRequestTest : public RequestTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(std::system("mkdir -p /etc/nginx && rm -rf /etc/nginx/cred /etc/nginx/.cred.new"), 0);
        std::ofstream(credFile) << line(factoryUser, factoryPassword);
    }
    // The login in force lives in the program's design record, which a
    // repeated run keeps: put the factory login back for the next pass.
    void TearDown() override
    {
        web(std::string("<r><network><login><username>") + factoryUser + "</username><password>" + factoryPassword +
            "</password></login></network></r>");
        EXPECT_EQ(readFile(credFile), line(factoryUser, factoryPassword));
    }
};

TEST_F(LoginRequestTest, AChangeKeepsTheOtherHalfAndARefusalSaysWhy)
{
    const struct {
        const char* what;
        const char* login;  // the login element's children
        bool unwritable;
        const char* changed;  // the attribute, nullptr: none
        const char* error;
        const char* user;  // answered
        std::string file;
    } cases[] = {
        // The page sends an empty password element with a name change.
        {"name only", "<username>operator</username><password/>", false, "1", nullptr, "operator",
         line("operator", factoryPassword)},
        {"password only", "<password>n3w-secret</password>", false, "1", nullptr, nullptr,
         line("operator", "n3w-secret")},
        {"refused name", "<username>a:b</username><password>x</password>", false, "0",
         "user name refused: 1 to 16 characters, no \":\" and no control characters", "operator",
         line("operator", "n3w-secret")},
        {"unwritable file", "<username>admin</username>", true, "0", "the user file could not be written", "operator",
         line("operator", "n3w-secret")},
        {"asking only", "<username/>", false, nullptr, nullptr, "operator", line("operator", "n3w-secret")},
    };
    for (const auto& c : cases) {
        // The temporary file the new one is written to cannot be created.
        if (c.unwritable) {
            ASSERT_EQ(mkdir("/etc/nginx/.cred.new", 0755), 0);
        }
        const std::string answer = web(std::string("<r><network><login>") + c.login + "</login></network></r>");
        if (c.unwritable)
            rmdir("/etc/nginx/.cred.new");
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(answer.c_str()), tinyxml2::XML_SUCCESS) << answer;
        const tinyxml2::XMLElement* login = doc.RootElement()->FirstChildElement("network")->FirstChildElement("login");
        ASSERT_NE(login, nullptr) << answer;
        const char* changed = login->Attribute("changed");
        EXPECT_STREQ(changed, c.changed) << c.what << ": " << answer;
        EXPECT_STREQ(login->Attribute("error"), c.error) << c.what << ": " << answer;
        const tinyxml2::XMLElement* user = login->FirstChildElement("username");
        if (c.user) {
            EXPECT_STREQ(user ? user->GetText() : nullptr, c.user) << c.what << ": " << answer;
        }
        EXPECT_EQ(readFile(credFile), c.file) << c.what;
    }
}

}  // namespace
