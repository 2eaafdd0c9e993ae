// The login on the handshake, from a peer that is not the unit itself: the
// sandbox gives its loopback interface a second, ordinary address, so that a
// client of this process connects from outside as far as the server sees.
#include "login/userFile.h"
#include "websock/handshake.h"
#include "websock/stderrFile.h"
#include "websock/wsClient.h"
#include "zelwebsock/access.h"
#include "zelwebsock/zelWebSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <string>

namespace {

// Peer address the suite puts on lo; a client connecting from it is seen by the server as a peer
// other than the loopback addresses that need no login.
const std::string outside = "10.9.0.1";

std::string basic(const std::string& user, const std::string& password)
{
    return basicAuthorization(user, password);
}

class HandshakeLogin : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // `replace` rather than `add`, so a rerun on a loopback that already carries the /32
        // address still exits with 0.
        ASSERT_EQ(std::system(("ip addr replace " + outside + "/32 dev lo").c_str()), 0);
    }

    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX, so every test gets its own folder and user file, removed
        // again in TearDown.
        char dir[] = "/tmp/zelws-login-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        folder = dir;
        userFile = folder + "/cred";
        setLogin("admin", "zel8d");
        // The options keep only a pointer into userFile's buffer, so userFile must stay alive and
        // unchanged while the server runs.
        options.userFile = userFile.c_str();
        // Bound to every IPv4 address, so the outside address on lo reaches it; port 0 takes a
        // free port, read back with port().
        server = std::make_unique<zelWebSocket>("0.0.0.0", 0, [this](const std::string& m, std::string& reply) {
            // Atomic because the handler runs on the server's thread while the test reads the
            // count.
            ++handled;
            reply = "re:" + m;
        }, options);
        server->start();
    }

    void TearDown() override
    {
        server->stop();
        std::system(("rm -rf '" + folder + "'").c_str());
    }

    void setLogin(const std::string& user, const std::string& password)
    {
        // Opening the stream truncates the file, so each call leaves one line, the user, {SHA} and
        // the Base64 SHA-1 of the password, replacing any earlier login.
        std::ofstream(userFile) << user << ":{SHA}" << sha1Base64(password) << "\n";
    }

    // The handshake's HTTP answer to a raw upgrade request from `from`.
    std::string rawHandshake(const std::string& from, const std::string& extraHeaders)
    {
        return upgradeAnswer(from, server->port(), extraHeaders);
    }

    std::string folder;
    std::string userFile;
    zelWebSocketOptions options = appServerOptions;
    std::unique_ptr<zelWebSocket> server;
    std::atomic<int> handled{0};
};

TEST_F(HandshakeLogin, APeerFromOutsideNeedsTheLoginOfTheUserFile)
{
    stderrFile err;
    const struct {
        const char* what;
        std::string header;  // empty: none sent
        bool admitted;
    } cases[] = {
        {"no login", "", false},
        {"wrong password", basic("admin", "wrong-secret"), false},
        {"unknown user", basic("root", "zel8d"), false},
        {"not Basic", "Bearer abc", false},
        {"the login", basic("admin", "zel8d"), true},
    };
    for (const auto& c : cases) {
        // The header line and its CRLF only when a header is given; the empty case sends the
        // request without Authorization.
        const std::string extra = c.header.empty() ? "" : "Authorization: " + c.header + "\r\n";
        const std::string answer = rawHandshake(outside, extra);
        if (c.admitted) {
            // rfind at position 0 is a prefix test: it returns 0 only when the answer starts with
            // that status line.
            EXPECT_EQ(answer.rfind("HTTP/1.1 101 ", 0), 0u) << c.what << ": " << answer;
            continue;
        }
        EXPECT_EQ(answer.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u) << c.what << ": " << answer;
        EXPECT_NE(answer.find("WWW-Authenticate: Basic realm=\"zel8d\"\r\n"), std::string::npos) << answer;
    }
    EXPECT_TRUE(err.waitFor("accept: login refused for " + outside + "\n")) << err.text();
    // Neither the refused password nor the header value past its first six characters may appear
    // in the log.
    EXPECT_EQ(err.text().find("wrong-secret"), std::string::npos);
    EXPECT_EQ(err.text().find(basic("admin", "wrong-secret").substr(6)), std::string::npos);

    // Admitted, the session serves; refused, the handler never ran.
    wsClient in(server->port(), std::nullopt, outside, basic("admin", "zel8d"));
    EXPECT_EQ(in.ask("x"), "re:x");
    // One call: only the admitted session's message reached the handler; the raw handshakes ended
    // before any session.
    EXPECT_EQ(handled, 1);
    try {
        wsClient out(server->port(), std::nullopt, outside);
        FAIL() << "a session without the login";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::beast::websocket::error::upgrade_declined);
    }
}

TEST_F(HandshakeLogin, TheUnitItselfNeedsNoLogin)
{
    wsClient local(server->port());
    EXPECT_EQ(local.ask("x"), "re:x");
    // Besides ::1 the IPv4-mapped loopback counts as the unit itself, while a mapped outside
    // address and a link-local address need the login.
    EXPECT_TRUE(zelPeerAdmitted(boost::asio::ip::make_address("::1"), std::nullopt, userFile.c_str()));
    EXPECT_TRUE(zelPeerAdmitted(boost::asio::ip::make_address("::ffff:127.0.0.1"), std::nullopt, userFile.c_str()));
    EXPECT_FALSE(zelPeerAdmitted(boost::asio::ip::make_address("::ffff:10.9.0.1"), std::nullopt, userFile.c_str()));
    EXPECT_FALSE(zelPeerAdmitted(boost::asio::ip::make_address("fe80::1"), std::nullopt, userFile.c_str()));
}

TEST_F(HandshakeLogin, AChangedLoginCountsFromTheNextHandshake)
{
    setLogin("operator", "n3w-secret");
    // The file is read again on this handshake: the replaced admin line no longer admits.
    EXPECT_EQ(rawHandshake(outside, "Authorization: " + basic("admin", "zel8d") + "\r\n").rfind("HTTP/1.1 401", 0), 0u);
    wsClient in(server->port(), std::nullopt, outside, basic("operator", "n3w-secret"));
    EXPECT_EQ(in.ask("y"), "re:y");

    // No user file: nobody from outside.
    std::remove(userFile.c_str());
    EXPECT_EQ(rawHandshake(outside, "Authorization: " + basic("operator", "n3w-secret") + "\r\n").rfind("HTTP/1.1 401", 0),
              0u);
}

}  // namespace
