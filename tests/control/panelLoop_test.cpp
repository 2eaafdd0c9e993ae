// The front-panel loop over a scripted stream: what it answers, and that it
// answers everything it has received.
#include "control/panelLoop.h"
#include "dataStream.h"
#include "frameCodec.h"
#include "frameCrc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Hands out queued chunks one per read and records every write.
class scriptedStream : public dataStream {
public:
    // Never fails, so servePanel can start at once with no device behind it.
    int open() override { return 0; }
    void release() override {}
    // Records the bytes and wakes awaitWrites, which waits on the same condition variable.
    int write(const char* data, int length) override
    {
        std::lock_guard<std::mutex> hold(lock);
        writes.emplace_back(data, std::size_t(length));
        changed.notify_all();
        return length;
    }
    // Pops one queued chunk per call and returns -1 once the queue is empty; the part of a chunk
    // beyond capacity is dropped, not kept for the next read.
    int read(char* buffer, int capacity) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (chunks.empty())
            return -1;
        std::string chunk = chunks.front();
        chunks.pop_front();
        const int n = std::min(capacity, int(chunk.size()));
        std::copy(chunk.begin(), chunk.begin() + n, buffer);
        return n;
    }
    // Returns 1 as soon as a chunk is queued, or 0 after timeoutMs with nothing queued; deliver's
    // notify ends the wait early.
    int waitReadable(int timeoutMs) override
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return !chunks.empty(); }) ? 1 : 0;
    }

    void deliver(const std::string& chunk)
    {
        std::lock_guard<std::mutex> hold(lock);
        chunks.push_back(chunk);
        changed.notify_all();
    }
    // The writes once there are n of them (or what there is after a minute).
    std::vector<std::string> awaitWrites(std::size_t n)
    {
        std::unique_lock<std::mutex> hold(lock);
        // Waits at most a minute and returns a copy of all writes so far, so a caller must still
        // check the count it got.
        changed.wait_for(hold, 60s, [&] { return writes.size() >= n; });
        return writes;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> chunks;
    std::vector<std::string> writes;
};

// Encodes the payload and adds crcOffset to byte 6, the CRC byte in the layout the frameCodec
// tests build; with the default 0 the frame is left valid.
std::string frame(const std::string& payload, int crcOffset = 0)
{
    frameCodec codec;
    codec.encode(payload);
    std::string f = codec.payload();
    f[6] = char(uint8_t(f[6]) + crcOffset);
    return f;
}

class PanelLoop : public testing::Test {
protected:
    void SetUp() override
    {
        running = true;
        // servePanel runs on its own thread for the whole test; the handler records each request
        // and answers it wrapped in tags, or with "" when the request is empty.
        loop = std::thread([this] {
            servePanel(stream, rx, tx, running, requestLock, [this](const std::string& request, std::string& answer) {
                requests.push_back(request);
                answer = request.empty() ? "" : "<zel8d>" + request + "</zel8d>";
            });
        });
    }
    void TearDown() override
    {
        // Clearing running is what lets servePanel return, so join can finish.
        running = false;
        loop.join();
    }

    scriptedStream stream;
    frameCodec rx;
    frameCodec tx;
    std::atomic<bool> running{false};
    std::mutex requestLock;
    std::vector<std::string> requests;
    std::thread loop;
};

TEST_F(PanelLoop, WrongCrcIsAnsweredWithTheEmptyFrame)
{
    stream.deliver(frame("<chan/>", 1));
    const auto writes = stream.awaitWrites(1);
    ASSERT_EQ(writes.size(), 1u);
    // The same bytes frameCodec::encode("") produces: the damaged request reached the handler as
    // "" (checked next), and that empty answer was framed and sent.
    EXPECT_EQ(writes[0], std::string("\x02\x00\x00\x00\xFF\xFF\x00\x00", 8));
    EXPECT_EQ(requests, std::vector<std::string>{""});
}

TEST_F(PanelLoop, EveryBufferedFrameIsAnsweredBeforeTheNextRead)
{
    // Two frames and the start of a third in one read, the rest later.
    const std::string third = frame("c");
    // Five bytes are fewer than the 8-byte header, so the third frame cannot complete until the
    // rest is delivered.
    stream.deliver(frame("a") + frame("b") + third.substr(0, 5));
    const auto firstTwo = stream.awaitWrites(2);
    ASSERT_EQ(firstTwo.size(), 2u);
    EXPECT_EQ(firstTwo[0], frame("<zel8d>a</zel8d>"));
    EXPECT_EQ(firstTwo[1], frame("<zel8d>b</zel8d>"));

    stream.deliver(third.substr(5));
    const auto all = stream.awaitWrites(3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2], frame("<zel8d>c</zel8d>"));
}

TEST_F(PanelLoop, AnswerTooLongToFrameIsNotSent)
{
    // The tags add 15 bytes, which pushes the answer past what frameCodec will encode; since
    // "next" comes after it, its answer being the sole write shows the long answer was skipped
    // rather than sent.
    stream.deliver(frame(std::string(frameCodec::maxSentLength, 'x')));
    stream.deliver(frame("next"));
    const auto writes = stream.awaitWrites(1);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], frame("<zel8d>next</zel8d>"));
}

}
