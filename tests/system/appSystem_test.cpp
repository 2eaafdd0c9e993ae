// The real zelapp inside the simulated unit: start-up and shutdown lines,
// the instance lock, signals, the web server's supervision and the
// processing thread against the FPGA simulator's interrupts.
#include "appProcess.h"
#include "support/registerAddresses.h"
#include "simulatorStats.h"
#include "support/waitFor.h"
#include "unitProbe.h"
#include "uioDriver/uioDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Generous: the machine is shared and sanitizer builds start slowly.
constexpr auto startTimeout = 60s;
constexpr auto lineTimeout = 20s;

const std::vector<std::string> startLines = {
    "ZELApp: Checking for other instances of ZELApp.",
    "ZELApp: No other instances detected.",
    "ZELApp: Starting.",
    "ZELApp: Listening on /run/web.sock and /run/fp.sock.",
    "ZELApp: Process running.",
    "ZELApp: Starting NGINX web server.",
};
const std::vector<std::string> shutdownLines = {
    "ZELApp: Stopping NGINX web server.",
    "ZELApp: Stopped processing.",
    "ZELApp: /run/web.sock and /run/fp.sock sockets closed.",
    "ZELApp: Exiting ZEL app.",
};
const std::string priorityLine = "Attempting to set thread priority to realtime";
const std::string noPriorityLine = "Could not set thread priority to realtime";
const std::string restartLines[] = {
    "Process /usr/sbin/nginx is no longer running. ",
    "Attempting to restart.",
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int pidIn(const std::string& path)
{
    const std::string text = readFile(path);
    return text.empty() ? -1 : std::atoi(text.c_str());
}

// Alive and not a zombie waiting for the sandbox's init.
bool alive(int pid)
{
    if (pid <= 0 || kill(pid, 0) != 0)
        return false;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    return end != std::string::npos && stat.size() > end + 2 && stat[end + 2] != 'Z';
}

int webServerPid() { return pidIn("/run/nginx/nginx.pid"); }

std::vector<int> processesNamed(const std::string& name)
{
    std::vector<int> pids;
    DIR* dir = opendir("/proc");
    while (const dirent* entry = readdir(dir)) {
        const int pid = std::atoi(entry->d_name);
        if (pid > 0 && alive(pid) && readFile("/proc/" + std::string(entry->d_name) + "/comm") == name + "\n")
            pids.push_back(pid);
    }
    closedir(dir);
    return pids;
}

// Every test starts without a web server: a run may leave one behind (a
// killed app, or a restart that raced with the shutdown). The app's own
// helpers that start it are waited for first.
void endWebServer()
{
    EXPECT_TRUE(waitFor([] { return processesNamed("zelapp").empty(); }, lineTimeout));
    for (const int pid : processesNamed("nginx"))
        kill(pid, SIGKILL);
    EXPECT_TRUE(waitFor([] { return processesNamed("nginx").empty(); }, lineTimeout));
}

std::string sandboxState()
{
    const char* state = std::getenv("ZEL_SANDBOX_STATE");
    return state ? state : "";
}

// SIGUSR1 pauses the simulator's interrupts, SIGUSR2 resumes them; the
// counters show when it has happened.
void pauseSimulator(bool pause)
{
    const int pid = pidIn(sandboxState() + "/fpgasim.pid");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, pause ? SIGUSR1 : SIGUSR2), 0);
    ASSERT_TRUE(waitFor([pause] { return readSimulatorStats()["paused"] == (pause ? 1 : 0); }, lineTimeout));
}

// Kills the web server's whole process group, as a crash would, and returns
// the pid it had once the process is gone for good (reaped by the sandbox's
// init: until then it still counts as running).
int killWebServer()
{
    const int pid = webServerPid();
    EXPECT_TRUE(alive(pid));
    if (pid > 0) {
        kill(-pid, SIGKILL);
        EXPECT_TRUE(waitFor([pid] { return kill(pid, 0) != 0; }, lineTimeout));
    }
    return pid;
}

// Reads the start-up lines up to the web server's start and the processing
// thread's first line, and checks their order. Lines of other parts of the
// application are left out of the comparison.
void expectStartUp(appProcess& app)
{
    std::vector<std::string> seen;
    ASSERT_TRUE(app.readUntil(startLines.back(), startTimeout, seen))
        << testing::PrintToString(seen) << app.errorOutput();
    std::vector<std::string> main;
    bool priorityLineSeen = false;
    for (const auto& line : seen) {
        if (line == priorityLine) {
            EXPECT_THAT(main, testing::Contains(startLines[3])) << "the thread starts after the listening line";
            priorityLineSeen = true;
        } else if (line != noPriorityLine && line.rfind("ZELApp: ", 0) == 0) {
            main.push_back(line);
        }
    }
    EXPECT_THAT(main, ElementsAreArray(startLines));
    if (!priorityLineSeen) {
        std::vector<std::string> rest;
        EXPECT_TRUE(app.readUntil(priorityLine, lineTimeout, rest));
    }
}

// SIGINT, then the shutdown in order and exit status 0.
void expectShutdownOnSigint(appProcess& app, std::vector<std::string>& after)
{
    app.signal(SIGINT);
    ASSERT_TRUE(app.readUntil(shutdownLines.back(), lineTimeout, after))
        << testing::PrintToString(after) << app.errorOutput();
    const auto status = app.waitExit(lineTimeout);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "wait status " << *status << "\n" << app.errorOutput();
}

class AppSystem : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(sandboxState().empty()) << "runs inside the unit sandbox";
        endWebServer();
    }
    void TearDown() override
    {
        endWebServer();
        pauseSimulator(false);
    }
};

TEST_F(AppSystem, StartsInOrderServesTheWebServerAndShutsDownOnSigint)
{
    appProcess app;
    expectStartUp(app);

    // The FPGA was loaded for 8 channels at 48 kHz with every channel on.
    const int mem = open("/dev/mem", O_RDONLY);
    ASSERT_NE(mem, -1);
    void* window = mmap(nullptr, 0x1000, PROT_READ, MAP_SHARED, mem, testRegisters::control);
    ASSERT_NE(window, MAP_FAILED);
    const auto* control = static_cast<const volatile int32_t*>(window);
    EXPECT_EQ(control[6], 62 * 8 * 240);
    // The simulator marks the enable words after every interrupt, and zelapp
    // rewrites them in its cycle.
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_TRUE(waitFor([&] { return control[8 + ch] == -131072; }, lineTimeout)) << "channel " << ch;
    munmap(window, 0x1000);
    close(mem);

    EXPECT_TRUE(waitFor(webServerServes, lineTimeout));

    std::vector<std::string> after;
    expectShutdownOnSigint(app, after);
    std::vector<std::string> expected = {"ZELApp: recieved exit signal."};
    expected.insert(expected.end(), shutdownLines.begin(), shutdownLines.end());
    // What comes before the signal's line is not the shutdown: the thread's
    // late priority line, or, on a loaded machine, a web-server restart.
    const auto signalLine = std::find(after.begin(), after.end(), expected.front());
    EXPECT_THAT(std::vector<std::string>(signalLine, after.end()), ElementsAreArray(expected));
    EXPECT_TRUE(waitFor([] { return !alive(webServerPid()); }, lineTimeout)) << "web server stopped";
}

TEST_F(AppSystem, ChecksTheWebServerOnceMoreAfterSigint)
{
    appProcess app;
    expectStartUp(app);
    ASSERT_TRUE(waitFor(webServerServes, lineTimeout));

    // The web server dies just as the exit signal comes: the check that
    // follows the signal still restarts it before the shutdown.
    killWebServer();
    std::vector<std::string> after;
    expectShutdownOnSigint(app, after);
    ASSERT_GE(after.size(), shutdownLines.size() + 2);
    const std::vector<std::string> beforeStop(after.begin(), after.end() - shutdownLines.size());
    EXPECT_THAT(beforeStop, testing::IsSupersetOf({restartLines[0], restartLines[1]}));
    EXPECT_THAT(std::vector<std::string>(after.end() - shutdownLines.size(), after.end()),
                ElementsAreArray(shutdownLines));
}

TEST_F(AppSystem, SecondInstanceIsRefusedAndTheFirstRunsOn)
{
    appProcess first;
    expectStartUp(first);

    appProcess second;
    std::vector<std::string> lines;
    for (auto line = second.nextLine(lineTimeout); line; line = second.nextLine(lineTimeout))
        lines.push_back(*line);
    EXPECT_THAT(lines, ElementsAre("ZELApp: Checking for other instances of ZELApp.",
                                   "ZELApp: Error - an instance of the ZELApp is already running."));
    const auto status = second.waitExit(lineTimeout);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;

    EXPECT_TRUE(waitFor(webServerServes, lineTimeout));
    std::vector<std::string> after;
    expectShutdownOnSigint(first, after);
}

TEST_F(AppSystem, StartsAfterAKilledInstance)
{
    {
        appProcess killed;
        expectStartUp(killed);
        ASSERT_TRUE(waitFor(webServerServes, lineTimeout));
        killed.signal(SIGKILL);
        ASSERT_TRUE(killed.waitExit(lineTimeout));
    }
    struct stat st {};
    EXPECT_EQ(stat("/usr/local/var/run/ZELApp.pid", &st), 0) << "the lock file stays";

    appProcess app;
    expectStartUp(app);
    std::vector<std::string> after;
    expectShutdownOnSigint(app, after);
}

TEST_F(AppSystem, SigtermEndsWithoutShutdownLines)
{
    appProcess app;
    expectStartUp(app);
    app.signal(SIGTERM);
    const auto status = app.waitExit(lineTimeout);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "wait status " << *status;
    for (auto line = app.nextLine(1s); line; line = app.nextLine(1s))
        EXPECT_NE(line->rfind("ZELApp: ", 0), 0u) << *line;
}

TEST_F(AppSystem, SigpipeIsReportedAndTheAppRunsOn)
{
    appProcess app;
    expectStartUp(app);
    app.signal(SIGPIPE);
    std::vector<std::string> seen;
    EXPECT_TRUE(app.readUntil("ZELApp: pipe error.", lineTimeout, seen));
    std::vector<std::string> after;
    expectShutdownOnSigint(app, after);
    EXPECT_THAT(after, testing::Contains("ZELApp: recieved exit signal."));
}

TEST_F(AppSystem, RestartsAKilledWebServerWithoutLeavingZombies)
{
    appProcess app;
    expectStartUp(app);
    ASSERT_TRUE(waitFor(webServerServes, lineTimeout));

    const int killed = killWebServer();
    std::vector<std::string> seen;
    ASSERT_TRUE(app.readUntil(restartLines[0], lineTimeout, seen));
    EXPECT_EQ(app.nextLine(lineTimeout), restartLines[1]);
    EXPECT_TRUE(waitFor([killed] { return webServerPid() != killed && webServerServes(); }, lineTimeout));

    // Every helper the restart forked has been reaped.
    const std::string children = readFile("/proc/" + std::to_string(app.pid()) + "/task/" +
                                          std::to_string(app.pid()) + "/children");
    std::istringstream pids(children);
    for (int child; pids >> child;)
        EXPECT_TRUE(alive(child)) << "zombie child " << child;

    std::vector<std::string> after;
    expectShutdownOnSigint(app, after);
}

TEST_F(AppSystem, OutputReaderGoneDoesNotStopTheShutdown)
{
    appProcess app;
    expectStartUp(app);
    ASSERT_TRUE(waitFor(webServerServes, lineTimeout));

    // The next line the app writes (the web server's restart) meets a pipe
    // nobody reads: SIGPIPE, then its own line fails the same way.
    app.closeOutput();
    const int killed = killWebServer();
    ASSERT_TRUE(waitFor([killed] { return webServerPid() != killed && webServerServes(); }, lineTimeout));

    app.signal(SIGINT);
    const auto status = app.waitExit(lineTimeout);
    ASSERT_TRUE(status) << "still running after SIGINT";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

TEST_F(AppSystem, ProcessingKeepsPaceWithTheInterrupts)
{
    appProcess app;
    expectStartUp(app);

    // The counters are rewritten every second; compare two reads well apart.
    std::this_thread::sleep_for(2s);
    const auto before = readSimulatorStats();
    std::this_thread::sleep_for(10s);
    const auto now = readSimulatorStats();
    const auto grown = [&](const char* name) { return now.at(name) - before.at(name); };
    const long long interrupts = grown("interrupts");
    const long long cycles = grown("cycles");
    const long long overruns = grown("overruns");
    std::printf("interrupts %lld, cycles %lld, missed %lld, simulator overruns %lld\n", interrupts, cycles,
                grown("missed"), overruns);
    EXPECT_GT(interrupts, 500);
    // A loaded machine (other builds, sanitizers, other sandboxes' real-time
    // threads) holds up the simulator as it holds up the software: each tick
    // the simulator itself was late for counts as an overrun, and excuses one
    // missed cycle. Of the rest, 90 % are answered, unless the environment
    // sets a looser bound (an emulated build).
    const char* bound = std::getenv("ZEL_MIN_CYCLES_PERCENT");
    EXPECT_GE((cycles + overruns) * 100, interrupts * (bound ? std::atoll(bound) : 90));

    std::vector<std::string> after;
    expectShutdownOnSigint(app, after);
}

TEST_F(AppSystem, WithoutRealtimePrivilegeProcessingRunsOn)
{
    // Neither the capability nor, as in a user namespace, the limit.
    appProcess app({"prlimit", "--rtprio=0", "setpriv", "--bounding-set=-sys_nice", "--"});
    std::vector<std::string> seen;
    ASSERT_TRUE(app.readUntil(startLines.back(), startTimeout, seen)) << app.errorOutput();
    if (std::find(seen.begin(), seen.end(), noPriorityLine) == seen.end()) {
        ASSERT_TRUE(app.readUntil(noPriorityLine, lineTimeout, seen));
    }
    EXPECT_LT(std::find(seen.begin(), seen.end(), priorityLine), std::find(seen.begin(), seen.end(), noPriorityLine));

    const long long before = readSimulatorStats().at("cycles");
    EXPECT_TRUE(waitFor([before] { return readSimulatorStats().at("cycles") > before + 100; }, lineTimeout));

    std::vector<std::string> after;
    expectShutdownOnSigint(app, after);
}

// The fields of a thread's stat line after its name: index 0 is field 3
// (the state), so field n is at n - 3.
std::vector<std::string> threadStat(pid_t pid, const std::string& tid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/task/" + tid + "/stat");
    std::vector<std::string> fields;
    const auto end = stat.rfind(')');
    if (end == std::string::npos)
        return fields;
    std::istringstream rest(stat.substr(end + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// The app's processing thread: its one thread that runs at real-time
// priority (scheduling policy, field 41, SCHED_FIFO). Empty if none does.
std::string processingThread(pid_t pid)
{
    std::vector<std::string> found;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return {};
    while (const dirent* entry = readdir(dir)) {
        const std::vector<std::string> fields = threadStat(pid, entry->d_name);
        if (fields.size() > 41 - 3 && std::atoi(fields[41 - 3].c_str()) == SCHED_FIFO)
            found.push_back(entry->d_name);
    }
    closedir(dir);
    return found.size() == 1 ? found.front() : std::string();
}

long long voluntarySwitches(pid_t pid, const std::string& tid)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/task/" + tid + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::atoll(line.c_str() + line.find(':') + 1);
    return -1;
}

TEST_F(AppSystem, WithoutInterruptsProcessingWakesEveryTenthOfASecondAndStops)
{
    pauseSimulator(true);
    appProcess app;
    expectStartUp(app);

    // 20 time-outs in two seconds, each a few voluntary switches of the
    // processing thread (the device's poll goes through its daemon). A
    // thread that spun or never timed out would be far off.
    std::string tid;
    ASSERT_TRUE(waitFor([&] { return !(tid = processingThread(app.pid())).empty(); }, lineTimeout))
        << "one thread runs at real-time priority";
    std::this_thread::sleep_for(1s);
    const long long before = voluntarySwitches(app.pid(), tid);
    std::this_thread::sleep_for(2s);
    const long long wakeUps = voluntarySwitches(app.pid(), tid) - before;
    std::printf("processing thread %s: %lld voluntary switches in 2 s\n", tid.c_str(), wakeUps);
    EXPECT_GE(before, 0);
    EXPECT_GE(wakeUps, 10);
    EXPECT_LE(wakeUps, 150);

    std::vector<std::string> lines;
    expectShutdownOnSigint(app, lines);
}

TEST_F(AppSystem, InterruptsBeforeAWaitAreReportedOnce)
{
    pauseSimulator(true);
    uioDriver uio("/dev/zelint");
    uio.waitForInterrupt();

    const int raise = open((sandboxState() + "/zelint/raise").c_str(), O_WRONLY);
    ASSERT_NE(raise, -1);
    ASSERT_EQ(write(raise, "1", 1), 1);
    ASSERT_EQ(write(raise, "1", 1), 1);
    close(raise);

    EXPECT_TRUE(uio.waitForInterrupt());
    EXPECT_FALSE(uio.waitForInterrupt());
}

// Runs in the plain sandbox, which has no interrupt device.
TEST(AppWithoutInterruptDevice, EndsWithTheDeviceAssertion)
{
    appProcess app;
    std::vector<std::string> lines;
    for (auto line = app.nextLine(startTimeout); line; line = app.nextLine(startTimeout))
        lines.push_back(*line);
    EXPECT_THAT(lines, ElementsAre(startLines[0], startLines[1], startLines[2]));
    const auto status = app.waitExit(lineTimeout);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT) << "wait status " << *status;
    EXPECT_THAT(app.errorOutput(), testing::HasSubstr("fd != -1"));
}

}
