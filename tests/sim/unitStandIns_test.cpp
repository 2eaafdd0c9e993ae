// The simulated unit's interrupt device and FPGA simulator, as the software
// sees them. Runs in the unit sandbox started with its interrupts paused.
#include "simulatorStats.h"
#include "support/registerAddresses.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string state()
{
    const char* dir = std::getenv("ZEL_SANDBOX_STATE");
    return dir ? dir : "";
}

class Fd {
public:
    explicit Fd(const std::string& path, int flags) : fd(open(path.c_str(), flags)) {}
    ~Fd()
    {
        if (fd != -1)
            close(fd);
    }
    int fd;
};

void raiseInterrupt()
{
    Fd raise(state() + "/zelint/raise", O_WRONLY);
    ASSERT_NE(raise.fd, -1);
    ASSERT_EQ(write(raise.fd, "", 1), 1);
}

// The result of one poll for POLLIN, as the processing thread makes it.
struct PollResult {
    int returned;
    short revents;
};

PollResult pollOnce(int fd, int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    const int n = poll(&p, 1, timeoutMs);
    return { n, p.revents };
}

// Takes the report of an interrupt an earlier test left pending, so that a
// test starts from a quiet device whatever ran before it.
void drainPending(int fd)
{
    while (pollOnce(fd, 0).returned == 1) {
    }
}

void signalSimulator(int sig)
{
    std::ifstream in(state() + "/fpgasim.pid");
    int pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
}

// Pauses the simulator and returns its counters once they are final.
std::map<std::string, long long> pauseAndRead()
{
    signalSimulator(SIGUSR1);
    for (int i = 0; i < 3000; ++i) {
        auto stats = readSimulatorStats();
        if (stats["paused"] == 1)
            return stats;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the simulator did not report its pause";
    return {};
}

struct Registers {
    Registers()
    {
        fd = open("/dev/mem", O_RDWR);
        if (fd == -1)
            return;
        ioStatus = map(testRegisters::ioStatus);
        control = map(testRegisters::control);
        bandScales = map(testRegisters::bandScales);
        bandWeights = map(testRegisters::bandWeights);
        bandPowers = map(testRegisters::bandPowers);
        bandLevels = map(testRegisters::bandLevels);
    }
    ~Registers()
    {
        for (auto* page : { ioStatus, control, bandScales, bandWeights, bandPowers, bandLevels })
            if (page)
                munmap(const_cast<uint32_t*>(page), 4096);
        if (fd != -1)
            close(fd);
    }
    volatile uint32_t* map(off_t address)
    {
        void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, address);
        return p == MAP_FAILED ? nullptr : static_cast<volatile uint32_t*>(p);
    }
    static float asFloat(uint32_t word)
    {
        float f;
        std::memcpy(&f, &word, sizeof f);
        return f;
    }
    // What the software does every cycle: rewrite every band scale and
    // weight and every channel's enable word.
    void answer()
    {
        answerWeightsOnly();
        for (unsigned word = 0; word < 40 * 8; ++word)
            bandScales[word] = 64;
        for (unsigned c = 0; c < 8; ++c)
            control[8 + c] = 0xFFFE0000;
    }
    void answerWeightsOnly()
    {
        for (unsigned word = 0; word < 40 * 8; ++word)
            bandWeights[word] = 65536;
    }

    int fd = -1;
    volatile uint32_t* ioStatus = nullptr;
    volatile uint32_t* control = nullptr;
    volatile uint32_t* bandScales = nullptr;
    volatile uint32_t* bandWeights = nullptr;
    volatile uint32_t* bandPowers = nullptr;
    volatile uint32_t* bandLevels = nullptr;
};

// An FPGA simulator of the test's own, started paused on the unit's
// interrupt and registers, with its counters in a directory of its own.
class ownSimulator {
public:
    ownSimulator()
    {
        char pattern[] = "/tmp/zelfpgasimXXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir = pattern;
        statsPath = dir + "/fpgasim.stats";
        const std::string raise = state() + "/zelint/raise";
        pid = fork();
        if (pid == 0) {
            execl(ZEL_FPGASIM, "zel-fpgasim", "--raise", raise.c_str(), "--stats", statsPath.c_str(), "--paused",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 3000 && pid > 0 && readSimulatorStats(statsPath).count("paused") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~ownSimulator()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
    bool started() const { return pid > 0 && readSimulatorStats(statsPath).count("paused") == 1; }
    void signal(int sig) const { ASSERT_EQ(kill(pid, sig), 0); }
    std::map<std::string, long long> pauseAndRead() const
    {
        signal(SIGUSR1);
        for (int i = 0; i < 3000; ++i) {
            auto stats = readSimulatorStats(statsPath);
            if (stats["paused"] == 1)
                return stats;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the simulator did not report its pause";
        return {};
    }

    std::string dir;
    std::string statsPath;
    pid_t pid = -1;
};

bool isSleeping(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'S';
}

TEST(InterruptDevice, ReportsPendingInterruptsOnceAndMergesThem)
{
    Fd device("/dev/zelint", O_RDWR);
    ASSERT_NE(device.fd, -1);
    drainPending(device.fd);

    const PollResult idle = pollOnce(device.fd, 100);
    EXPECT_EQ(idle.returned, 0) << "nothing pending: the 100 ms wait times out";

    for (int i = 0; i < 3; ++i)
        raiseInterrupt();
    const PollResult merged = pollOnce(device.fd, 100);
    EXPECT_EQ(merged.returned, 1);
    EXPECT_EQ(merged.revents, POLLIN);
    EXPECT_EQ(pollOnce(device.fd, 100).returned, 0) << "the report consumed all three";

    char byte;
    EXPECT_EQ(read(device.fd, &byte, 1), 0);
    EXPECT_EQ(write(device.fd, "12345", 5), 5);
}

TEST(InterruptDevice, WakesAWaitingPoller)
{
    Fd device("/dev/zelint", O_RDWR);
    ASSERT_NE(device.fd, -1);
    drainPending(device.fd);
    std::atomic<pid_t> tid { 0 };
    PollResult result {};
    std::thread poller([&] {
        tid = pid_t(syscall(SYS_gettid));
        result = pollOnce(device.fd, 60000);
    });
    while (tid == 0 || !isSleeping(tid))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    raiseInterrupt();
    poller.join();
    EXPECT_EQ(result.returned, 1);
    EXPECT_EQ(result.revents, POLLIN);
}

TEST(FpgaSimulator, RegistersLookLikeTheUnits)
{
    Registers regs;
    ASSERT_NE(regs.fd, -1);
    ASSERT_NE(regs.bandLevels, nullptr);
    EXPECT_NE(regs.control[1] >> 24, 0u) << "DSP major version";
    EXPECT_EQ(regs.ioStatus[0] & 0xC, 0xCu) << "both PLLs locked";
    EXPECT_NE(regs.ioStatus[0] >> 24, 0u) << "I/O major version";
    const double aesRate = 100000000.0 / (regs.ioStatus[2] / 512.0);
    EXPECT_NEAR(aesRate, 48000.0, 1.0);

    // One block, then the measurements of every band and channel.
    Fd device("/dev/zelint", O_RDWR);
    drainPending(device.fd);
    signalSimulator(SIGUSR2);
    ASSERT_EQ(pollOnce(device.fd, 60000).returned, 1);
    pauseAndRead();
    for (unsigned position : { 0u, 20u, 39u, 61u })
        for (unsigned c = 0; c < 8; ++c) {
            const float power = Registers::asFloat(regs.bandPowers[position * 8 + c]);
            const float level = Registers::asFloat(regs.bandLevels[position * 8 + c]);
            EXPECT_TRUE(std::isfinite(power) && power > 0.0f) << position << "/" << c;
            EXPECT_TRUE(std::isfinite(level) && level > 0.0f) << position << "/" << c;
        }
    EXPECT_NE(regs.bandPowers[0], regs.bandPowers[1]) << "channels carry different signals";
}

// Blocks before the software's first answer are not missed: it was not
// running yet. Only a simulator that has never seen an answer shows that, so
// the test starts one of its own beside the sandbox's (which stays paused).
TEST(FpgaSimulator, BlocksBeforeTheFirstAnswerAreNotMissed)
{
    ownSimulator simulator;
    ASSERT_TRUE(simulator.started());
    Fd device("/dev/zelint", O_RDWR);
    ASSERT_NE(device.fd, -1);
    drainPending(device.fd);

    simulator.signal(SIGUSR2);
    for (unsigned reports = 0; reports < 20;)
        if (pollOnce(device.fd, 60000).returned == 1)
            ++reports;
    auto stats = simulator.pauseAndRead();
    EXPECT_GE(stats["interrupts"], 20);
    EXPECT_EQ(stats["cycles"], 0);
    EXPECT_EQ(stats["missed"], 0);
    EXPECT_EQ(stats["unanswered"], stats["interrupts"] - 1) << "all but the block in flight";

    // The first answer: one cycle, and the blocks before it still not missed.
    Registers regs;
    ASSERT_NE(regs.bandWeights, nullptr);
    regs.answer();
    const long long before = stats["interrupts"];
    simulator.signal(SIGUSR2);
    for (unsigned reports = 0; reports < 2;)
        if (pollOnce(device.fd, 60000).returned == 1)
            ++reports;
    stats = simulator.pauseAndRead();
    EXPECT_GE(stats["interrupts"], before + 1);
    EXPECT_EQ(stats["cycles"], 1);
    EXPECT_EQ(stats["missed"], 0);
}

TEST(FpgaSimulator, CountsAnsweredBlocksAndTheBlocksOfAStallAsMissed)
{
    Registers regs;
    ASSERT_NE(regs.bandWeights, nullptr);
    Fd device("/dev/zelint", O_RDWR);
    ASSERT_NE(device.fd, -1);
    auto before = pauseAndRead();

    // Answer every report, then stall for 20 reports, then answer again. In
    // the stall the weights are still written: a block counts as answered
    // only with its scales and enable words too.
    signalSimulator(SIGUSR2);
    unsigned reports = 0, stalled = 0;
    while (reports < 120) {
        if (pollOnce(device.fd, 60000).returned != 1)
            continue;
        ++reports;
        if (reports > 50 && reports <= 70) {
            ++stalled;
            regs.answerWeightsOnly();
        } else
            regs.answer();
    }
    auto after = pauseAndRead();
    const unsigned long interrupts = after["interrupts"] - before["interrupts"];
    const unsigned long cycles = after["cycles"] - before["cycles"];
    const unsigned long missed = after["missed"] - before["missed"];
    EXPECT_GE(interrupts, reports);
    EXPECT_GE(cycles, 1u);
    EXPECT_GE(missed, stalled) << "every block of the stall is missed once answering resumes";
    // Each block judged in the window was raised in it or was there at its
    // start: the one in flight, and those an earlier test left unanswered,
    // which count as missed at the first answer.
    EXPECT_LE(cycles + missed, interrupts + before["unanswered"] + 1);
}

} // namespace
