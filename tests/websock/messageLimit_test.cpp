// The largest message each program's server takes: exactly the limit is
// handled, one byte more ends the session with a read error.
#include "websock/stderrFile.h"
#include "websock/wsClient.h"
#include "zelwebsock/zelWebSocket.h"

#include <gtest/gtest.h>

namespace {

void sizeOf(const std::string& message, std::string& reply)
{
    reply = std::to_string(message.size());
}

class MessageLimit : public ::testing::TestWithParam<zelWebSocketOptions> {};

TEST_P(MessageLimit, TheLimitIsTakenAndOneByteMoreEndsTheSession)
{
    const size_t limit = GetParam().maxMessage;
    zelWebSocket ws("127.0.0.1", 0, sizeOf, GetParam());
    ws.start();
    stderrFile err;
    std::string message(limit, 'x');
    wsClient c(ws.port());
    EXPECT_EQ(c.ask(message, true), std::to_string(limit));

    message.push_back('x');
    try {
        c.ask(message, true);
        FAIL() << "a message over the limit was answered";
    } catch (const boost::system::system_error&) {
    }
    EXPECT_TRUE(err.waitFor("read: ")) << err.text();
    EXPECT_EQ(err.text().find('\n'), err.text().size() - 1) << "one line: " << err.text();

    wsClient next(ws.port());
    EXPECT_EQ(next.ask("ok"), "2");
    ws.stop();
}

// The update service's 64 MiB and the main application's 12 MiB.
INSTANTIATE_TEST_SUITE_P(Programs, MessageLimit, ::testing::Values(updateServerOptions, appServerOptions));

} // namespace
