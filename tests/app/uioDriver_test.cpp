// uioDriver over a FIFO standing in for the interrupt device: readable means
// an interrupt is pending. (The device's own merging of interrupts is
// covered by the system tests against the simulated unit.)
#include "uioDriver/uioDriver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

class UioDriver : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zel-uio-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        device = dir + "/zelint";
        ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    std::string dir;
    std::string device;
};

TEST_F(UioDriver, WaitTimesOutAfterAHundredMillisecondsWithoutInterrupt)
{
    uioDriver uio(device.c_str());
    for (int i = 0; i < 2; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(uio.waitForInterrupt());
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100));
    }
}

TEST_F(UioDriver, WaitReportsAPendingInterruptWithoutConsumingAnything)
{
    uioDriver uio(device.c_str());
    const int raise = open(device.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_NE(raise, -1);
    ASSERT_EQ(write(raise, "x", 1), 1);

    EXPECT_TRUE(uio.waitForInterrupt());
    // Acknowledging is the device's business: the driver reads nothing, so
    // this stand-in still reports the same byte.
    EXPECT_TRUE(uio.waitForInterrupt());
    close(raise);
}

using UioDriverDeathTest = UioDriver;

TEST_F(UioDriverDeathTest, MissingDeviceEndsTheProgram)
{
    const std::string missing = dir + "/absent";
    EXPECT_DEATH(uioDriver uio(missing.c_str()), "fd != -1");
}

}
