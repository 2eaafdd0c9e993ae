// The web-server supervisor against harmless commands and pid files in a
// temporary directory: starting, restarting, liveness and stopping.
#include "externalProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

class ExternalProcess : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zel-extproc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        pidFile = dir + "/app.pid";
        marker = dir + "/started";
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    void writePidFile(const std::string& bytes)
    {
        std::ofstream(pidFile, std::ios::binary) << bytes;
    }

    bool exists(const std::string& path)
    {
        struct stat st {};
        return stat(path.c_str(), &st) == 0;
    }

    // Polls for the marker the test command creates; generous for a loaded machine.
    bool commandRan()
    {
        for (int i = 0; i < 1000 && !exists(marker); ++i)
            std::this_thread::sleep_for(10ms);
        return exists(marker);
    }

    std::string dir;
    std::string pidFile;
    std::string marker;
};

TEST_F(ExternalProcess, RunningMeansTheNamedProcessExists)
{
    externalProcess process("true", pidFile.c_str(), false);

    writePidFile(std::to_string(getpid()) + "\n");
    EXPECT_TRUE(process.isRunning());

    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    writePidFile(std::to_string(child));
    EXPECT_FALSE(process.isRunning());

    // kill(0, 0) would find our own process group.
    writePidFile("0");
    EXPECT_FALSE(process.isRunning());
}

TEST_F(ExternalProcess, CheckRestartsAGoneProgramWithItsTwoLines)
{
    const std::string command = "touch " + marker;
    externalProcess process(command.c_str(), pidFile.c_str(), true);
    writePidFile("abc");

    testing::internal::CaptureStdout();
    process.check();
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(output, "Process " + command + " is no longer running. \nAttempting to restart.\n");
    EXPECT_TRUE(commandRan());
}

TEST_F(ExternalProcess, CheckLeavesARunningProgramAlone)
{
    const std::string command = "touch " + marker;
    externalProcess process(command.c_str(), pidFile.c_str(), true);
    writePidFile(std::to_string(getpid()));

    testing::internal::CaptureStdout();
    process.check();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(exists(marker));
}

TEST_F(ExternalProcess, AProgramThatKeepsFailingIsRestartedLessAndLessOften)
{
    externalProcess process("exit 1", pidFile.c_str(), true);
    const auto restarts = [](const std::string& output) {
        int n = 0;
        for (std::size_t at = output.find("Attempting to restart."); at != std::string::npos;
             at = output.find("Attempting to restart.", at + 1))
            ++n;
        return n;
    };

    // Restarts at checks 0, 1, 3, 7, 15, 31, then every 32nd: 63.
    testing::internal::CaptureStdout();
    for (int n = 0; n < 70; ++n)
        process.check();
    EXPECT_EQ(restarts(testing::internal::GetCapturedStdout()), 7);

    // Found running once, it is restarted at once when it goes again.
    writePidFile(std::to_string(getpid()));
    testing::internal::CaptureStdout();
    process.check();
    ::unlink(pidFile.c_str());
    process.check();
    process.check();
    EXPECT_EQ(restarts(testing::internal::GetCapturedStdout()), 2);
}

TEST_F(ExternalProcess, QuietSupervisorRestartsWithoutPrinting)
{
    const std::string command = "touch " + marker;
    externalProcess process(command.c_str(), pidFile.c_str(), false);

    testing::internal::CaptureStdout();
    process.check();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(commandRan());
}

TEST_F(ExternalProcess, StartedCommandsLeaveNoZombie)
{
    const std::string command = "touch " + marker;
    externalProcess process(command.c_str(), pidFile.c_str(), false);

    process.start();
    ASSERT_TRUE(commandRan());
    process.start();

    // Neither the command nor any helper is a child of ours any more.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(ExternalProcess, StartedCommandsHoldNoneOfOurDescriptors)
{
    // A lock like the application's instance lock, inheritable.
    const std::string lockFile = dir + "/lock";
    const int lock = open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

    const std::string command = "touch " + marker + "; sleep 2";
    externalProcess process(command.c_str(), pidFile.c_str(), false);
    process.start();
    ASSERT_TRUE(commandRan());

    // With our descriptor closed the lock is free, although the command runs on.
    close(lock);
    const int again = open(lockFile.c_str(), O_RDWR);
    EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0);
    close(again);
}

TEST_F(ExternalProcess, StopInterruptsTheNamedProcess)
{
    externalProcess process("true", pidFile.c_str(), false);
    const pid_t child = fork();
    if (child == 0) {
        execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    writePidFile(std::to_string(child) + "\n");

    // The program here happens to be our child, so stop reaps it.
    EXPECT_EQ(process.stop(), child);
    EXPECT_FALSE(process.isRunning());
}

TEST_F(ExternalProcess, StopWithoutAUsablePidSendsNothing)
{
    externalProcess process("true", pidFile.c_str(), false);
    EXPECT_EQ(process.stop(), -1);

    writePidFile("-5");
    EXPECT_EQ(process.stop(), -5);

    // A pid of 0 must not interrupt our own process group: run it in a
    // group of its own so that a failure cannot reach the test runner.
    writePidFile("0");
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        _exit(process.stop() == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}
