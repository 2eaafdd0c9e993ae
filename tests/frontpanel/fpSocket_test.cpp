// The serial port over a pty: raw, non-blocking, close-on-exec, and a frame
// written whole even when the port takes it in pieces.
#include "fpSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

class FpSocket : public testing::Test {
protected:
    void SetUp() override
    {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal; grantpt and
        // unlockpt must succeed before the slave named by ptsname can be opened.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_NE(master, -1);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slavePath = ptsname(master);
    }
    void TearDown() override { close(master); }

    int master = -1;
    std::string slavePath;
};

TEST_F(FpSocket, OpensRawNonBlockingAndCloseOnExec)
{
    fpSocket port(slavePath);
    ASSERT_EQ(port.open(), 0);
    char buffer[16];
    // With no data waiting, a non-blocking read returns -1 at once instead of blocking.
    EXPECT_EQ(port.read(buffer, sizeof buffer), -1) << "nothing waiting: no blocking";

    // Raw: a CR and a ^C reach the reader unchanged.
    ASSERT_EQ(write(master, "a\r\x03", 3), 3);
    int n = -1;
    // Bytes cross the pty asynchronously, so the read is retried for up to 100 × 10 ms.
    for (int tries = 0; tries < 100 && n <= 0; ++tries) {
        n = port.read(buffer, sizeof buffer);
        if (n <= 0)
            usleep(10000);
    }
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::string(buffer, 3), "a\r\x03");

    const std::string path = "/proc/self/fd";
    bool anyWithoutCloexec = false;
    // Each open descriptor from 3 to 63 except the master is resolved through /proc/self/fd; any
    // that points at the slave must carry FD_CLOEXEC.
    for (int fd = 3; fd < 64; ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags == -1 || fd == master)
            continue;
        char target[256] = {};
        const std::string link = path + "/" + std::to_string(fd);
        // target is zeroed and readlink writes at most 255 bytes into it, so it stays
        // NUL-terminated for the comparison.
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && slavePath == target)
            anyWithoutCloexec = anyWithoutCloexec || !(flags & FD_CLOEXEC);
    }
    EXPECT_FALSE(anyWithoutCloexec);
}

TEST_F(FpSocket, CompletesAWriteTheDeviceTakesInPieces)
{
    fpSocket port(slavePath);
    ASSERT_EQ(port.open(), 0);
    // Far more than a pty holds at once: the write must wait for the reader.
    const std::string frame(64 * 1024, 'F');
    std::atomic<bool> done { false };
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        // The 50 ms poll lets the reader see done; done is only set when the write came back
        // short, so after a full write the reader keeps going until every byte has arrived.
        while (received.size() < frame.size() && !done) {
            pollfd p { master, POLLIN, 0 };
            if (poll(&p, 1, 50) == 1) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0)
                    received.append(buffer, std::size_t(n));
            }
        }
    });
    const int written = port.write(frame.data(), int(frame.size()));
    done = written != int(frame.size());
    reader.join();
    EXPECT_EQ(written, int(frame.size()));
    EXPECT_EQ(received, frame);
}

TEST_F(FpSocket, AWriteNobodyTakesEndsAfterItsTimeOut)
{
    fpSocket port(slavePath);
    ASSERT_EQ(port.open(), 0);
    const std::string frame(256 * 1024, 'G');
    // Nothing reads the master, so the pty fills and the write must return the partial count after
    // its time-out, neither -1 nor the full length.
    const int written = port.write(frame.data(), int(frame.size()));
    EXPECT_GT(written, 0);
    EXPECT_LT(written, int(frame.size()));
}

TEST(FpSocketMissing, AMissingPortFailsEveryCall)
{
    fpSocket port("/nonexistent/ttyPS1");
    EXPECT_EQ(port.open(), -1);
    // After a failed open, read and write also fail with -1.
    char buffer[4];
    EXPECT_EQ(port.read(buffer, sizeof buffer), -1);
    EXPECT_EQ(port.write("x", 1), -1);
}

} // namespace
