// The WebSocket server over real sockets, with a Beast client.
#include "websock/stderrFile.h"
#include "websock/wsClient.h"
#include "zelwebsock/origin.h"
#include "zelwebsock/zelWebSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <sys/socket.h>

namespace {

// Answers with the message behind a prefix; "throw" raises instead.
void echo(const std::string& message, std::string& reply)
{
    // The "throw" message drives the handler-exception test; every other message, the empty one
    // included, comes back behind "re:".
    if (message == "throw")
        throw std::runtime_error("handler failed");
    reply = "re:" + message;
}

struct server {
    // Port 0 takes a free port, read back with port(); the update service's options serve the
    // general tests.
    zelWebSocket ws{"127.0.0.1", 0, echo, updateServerOptions};
    server() { ws.start(); }
    ~server() { ws.stop(); }
};

TEST(WebSocketServer, RepliesInTheFrameTypeOfTheRequestWithItsServerName)
{
    server s;
    wsClient c(s.ws.port());
    EXPECT_EQ(c.response[boost::beast::http::field::server], "Boost.Beast/266 websocket-server-async");
    EXPECT_EQ(c.ask("<r/>"), "re:<r/>");
    EXPECT_TRUE(c.gotText);
    // The lengths are given explicitly because the payload holds a NUL byte, where the
    // char-pointer constructor would stop; sending binary makes the reply binary too.
    EXPECT_EQ(c.ask(std::string("\x01\x00\x02", 3), true), std::string("re:\x01\x00\x02", 6));
    EXPECT_FALSE(c.gotText);
    // An empty text message still gets a text reply holding just the prefix.
    EXPECT_EQ(c.ask(""), "re:");
    EXPECT_TRUE(c.gotText);
}

TEST(WebSocketServer, TwoClientsAtOnceEachGetTheirOwnReplies)
{
    server s;
    wsClient a(s.ws.port());
    wsClient b(s.ws.port());
    // Both requests are out before either reply is read, and b is read first, so a's pending reply
    // cannot hold up b's.
    a.send("a1");
    b.send("b1");
    EXPECT_EQ(b.receive(), "re:b1");
    EXPECT_EQ(a.receive(), "re:a1");
    EXPECT_EQ(a.ask("a2"), "re:a2");
    EXPECT_EQ(b.ask("b2"), "re:b2");
}

TEST(WebSocketServer, AnExceptionFromTheHandlerEndsThatRequestWithAnEmptyReply)
{
    stderrFile err;
    server s;
    wsClient c(s.ws.port());
    // The failed request still gets a reply, an empty one, and the session goes on to serve the
    // next message; the exception's text lands on stderr after "request: ".
    EXPECT_EQ(c.ask("throw"), "");
    EXPECT_EQ(c.ask("next"), "re:next");
    EXPECT_NE(err.text().find("request: handler failed\n"), std::string::npos);
}

TEST(WebSocketServer, StartTwiceRunsOneThreadAndStopWithoutStartDoesNothing)
{
    zelWebSocket ws("127.0.0.1", 0, echo, updateServerOptions);
    // A stop before start, a second start and a second stop all return without error, and the
    // server serves normally in between.
    ws.stop();
    ws.start();
    ws.start();
    wsClient c(ws.port());
    EXPECT_EQ(c.ask("x"), "re:x");
    ws.stop();
    ws.stop();
}

TEST(WebSocketServer, ConnectionsWaitInTheBacklogUntilStart)
{
    zelWebSocket ws("127.0.0.1", 0, echo, updateServerOptions);
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket early(ioc);
    // The listening socket exists from construction, so this connect completes before start; the
    // early socket never does a handshake, yet a later client is still served.
    early.connect({boost::asio::ip::address_v4::loopback(), ws.port()});
    ws.start();
    wsClient c(ws.port());
    EXPECT_EQ(c.ask("x"), "re:x");
}

struct originCase {
    const char* origin; // nullptr: no Origin header
    const char* host;
    bool allowed;
};

TEST(WebSocketOrigin, SameHostOnAnyPortOrNoOriginIsAllowed)
{
    const originCase cases[] = {
        {nullptr, "192.168.7.10:8080", true},
        {"http://192.168.7.10", "192.168.7.10:8080", true},
        {"http://192.168.7.10:8000", "192.168.7.10:8080", true},
        {"https://Unit.Local", "unit.local:8081", true},
        {"http://[fe80::1]:80", "[fe80::1]:8080", true},
        {"http://evil.example", "192.168.7.10:8080", false},
        {"http://192.168.7.10.evil.example", "192.168.7.10:8080", false},
        {"http://192.168.7.1", "192.168.7.10:8080", false},
        {"null", "192.168.7.10:8080", false},
        {"", "192.168.7.10:8080", false},
        {"http://evil.example@192.168.7.10", "192.168.7.10:8080", false},
        {"http://", ":8080", false},
        {"http://[fe80::1", "[fe80::1]:8080", false},
    };
    // The third argument tells whether an Origin header was sent, so an empty Origin (refused)
    // differs from none (allowed); hosts compare without case and ports are ignored, while user
    // info, "null" and an unclosed IPv6 bracket are refused.
    for (const originCase& c : cases)
        EXPECT_EQ(zelOriginAllowed(c.origin ? c.origin : "", c.host, c.origin != nullptr), c.allowed)
            << (c.origin ? c.origin : "(none)") << " for " << c.host;
}

TEST(WebSocketOrigin, AForeignPageGets403AndNoSession)
{
    stderrFile err;
    server s;
    try {
        wsClient c(s.ws.port(), std::string("http://evil.example"));
        FAIL() << "handshake succeeded";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::beast::websocket::error::upgrade_declined);
    }
    // The refusal is an HTTP answer: read it on a plain connection.
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket raw(ioc);
    raw.connect({boost::asio::ip::address_v4::loopback(), s.ws.port()});
    std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                      "Origin: http://evil.example\r\n\r\n";
    boost::asio::write(raw, boost::asio::buffer(req));
    std::string answer;
    boost::system::error_code ec;
    char chunk[512];
    // Reads until an error, normally the end of stream once the server closes after its 403,
    // keeping every chunk read.
    while (!ec)
        answer.append(chunk, raw.read_some(boost::asio::buffer(chunk), ec));
    EXPECT_EQ(answer.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << answer;
    EXPECT_NE(err.text().find("accept: origin refused\n"), std::string::npos);

    // The same host on another port passes the Origin check.
    wsClient same(s.ws.port(), std::string("http://127.0.0.1:8000"));
    EXPECT_EQ(same.ask("ok"), "re:ok");
}

// Heap bytes in use, in every arena and in mapped chunks.
std::size_t heapInUse()
{
    // mallinfo2 is the glibc call; uordblks counts bytes in use in the arenas and hblkhd the bytes
    // in mmap'ed chunks.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(WebSocketServer, ASessionGivesBackTheMemoryOfALargeMessageAndItsReply)
{
    server s;
    wsClient c(s.ws.port());
    // A first small exchange, so the session's steady buffers are already counted in `before`.
    EXPECT_EQ(c.ask("small"), "re:small");
    const std::size_t before = heapInUse();
    {
        // 8 MiB out, and 8 MiB plus the three prefix bytes back.
        const std::string large(8u << 20, 'x');
        EXPECT_EQ(c.ask(large, true).size(), large.size() + 3);
    }
    // Answered after the large reply was written: the session is idle again.
    EXPECT_EQ(c.ask("small"), "re:small");
    const std::size_t after = heapInUse();
    // Less than 1 MiB may remain above the earlier figure, far below the 16 MiB that message and
    // reply took.
    EXPECT_LT(after, before + (1u << 20)) << "before " << before << ", after " << after;
}

TEST(WebSocketServer, TheSessionAfterTheLastAllowedIsClosedWithTryAgainLater)
{
    zelWebSocketOptions options = updateServerOptions;
    // With room for two sessions, a third connection completes its handshake and is then closed by
    // the server.
    options.maxSessions = 2;
    stderrFile err;
    zelWebSocket ws("127.0.0.1", 0, echo, options);
    ws.start();
    auto a = std::make_unique<wsClient>(ws.port());
    wsClient b(ws.port());
    EXPECT_EQ(a->ask("a"), "re:a");
    {
        wsClient refused(ws.port());
        try {
            refused.ask("c");
            FAIL() << "a third session was served";
        } catch (const boost::system::system_error& e) {
            // The close frame arrives instead of a reply, so the read ends with `closed` and the
            // close reason stays on the stream.
            EXPECT_EQ(e.code(), boost::beast::websocket::error::closed);
        }
        EXPECT_EQ(refused.ws.reason().code, boost::beast::websocket::close_code::try_again_later);
        EXPECT_EQ(refused.ws.reason().reason, "too many sessions");
    }
    EXPECT_NE(err.text().find("accept: too many sessions\n"), std::string::npos) << err.text();

    // A session that ends makes room for the next.
    a->close();
    a.reset();
    std::string answer;
    // The server may not yet have counted a's end when `next` connects, so each refused try waits
    // 10 ms, up to 1000 tries.
    for (int i = 0; i < 1000 && answer.empty(); ++i) {
        wsClient next(ws.port());
        try {
            answer = next.ask("n");
        } catch (const boost::system::system_error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(answer, "re:n");
    // b, open all along, is still served after the refusals.
    EXPECT_EQ(b.ask("b"), "re:b");
    ws.stop();
}

// The local port of a socket descriptor, 0 if it is none.
unsigned short localPort(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // A descriptor that is no socket fails getsockname and an IPv6 socket fails the family check;
    // both give 0, which matches no server port.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET)
        return 0;
    return ntohs(addr.sin_port);
}

TEST(WebSocketServer, ListeningAndAcceptedSocketsAreCloseOnExec)
{
    server s;
    wsClient c(s.ws.port());
    EXPECT_EQ(c.ask("x"), "re:x");
    int serverSockets = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = ::readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        // Skips . and .., the descriptor opendir holds, and everything not bound locally to the
        // server's port; the client's socket has its own ephemeral local port, so only server-side
        // sockets are counted.
        if (entry->d_name[0] == '.' || fd == ::dirfd(dir) || localPort(fd) != s.ws.port())
            continue;
        ++serverSockets;
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
    ::closedir(dir);
    EXPECT_EQ(serverSockets, 2); // the acceptor and the accepted connection
}

TEST(WebSocketListener, TheMainApplicationRaisesASetupError)
{
    zelWebSocket first("127.0.0.1", 0, echo, updateServerOptions);
    try {
        // Binding the port the first server holds fails; the main application's options turn that
        // into a thrown zelListenError.
        zelWebSocket second("127.0.0.1", first.port(), echo, appServerOptions);
        FAIL() << "bound a port in use";
    } catch (const zelListenError& e) {
        std::string what = e.what();
        EXPECT_EQ(what.rfind("Address already in use in ", 0), 0u) << what;
        EXPECT_NE(what.find("listener.cpp line "), std::string::npos) << what;
        EXPECT_EQ(what.back(), '\n');
    }
}

TEST(WebSocketListener, TheUpdateServicePrintsASetupErrorOnceAndRunsOnIdle)
{
    zelWebSocket first("127.0.0.1", 0, echo, updateServerOptions);
    stderrFile err;
    // With the update service's options the same failure prints one line and leaves port() at 0,
    // and start and stop still run.
    zelWebSocket second("127.0.0.1", first.port(), echo, updateServerOptions);
    EXPECT_EQ(second.port(), 0);
    second.start();
    second.stop();
    EXPECT_EQ(err.text(), "bind: Address already in use\n");
}

} // namespace
