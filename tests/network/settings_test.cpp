// zelNetworking's setters, getters and credentials inside the sandbox (its
// construction starts the lease watcher; the credentials go to
// "/etc/nginx/cred", which the sandbox's overlay keeps off the host).
#include "design/designRecord.h"
#include "login/userFile.h"
#include "network/zelNetworking.h"
#include "support/networkWatcher.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <sstream>
#include <string>

namespace {

const char* const credFile = "/etc/nginx/cred";

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const char* path)
{
    return access(path, F_OK) == 0;
}

bool inSandbox()
{
    return std::getenv("ZEL_SANDBOX_STATE") != nullptr;
}

// Every test starts without a user file, whatever ran before it: `net` reads
// the file when it is made, before SetUp runs.
bool removeUserFile()
{
    return inSandbox() && std::system("mkdir -p /etc/nginx && rm -rf /etc/nginx/cred") == 0;
}

class networkSettings : public testing::Test {
protected:
    void SetUp() override
    {
        if (!inSandbox())
            GTEST_SKIP() << "runs inside zel-sandbox only";
        ASSERT_TRUE(userFileRemoved);
    }
    const bool userFileRemoved = removeUserFile();
    zelNetworking net;
};

}  // namespace

// Registered to run in the sandbox only; network_watcher_fails_a_host_run
// also runs it there as if on the host.
TEST(designRecord, holdsTheNetworkSettingsAndStartsTheirWatcher)
{
    // The record reads the user file when it is made: made here without one,
    // whatever test ran before (a shuffled run); a repeated run finds it made.
    removeUserFile();
    std::lock_guard lock(designMutex);
    zelNetworking& net = designRecord().networking();
    EXPECT_TRUE(net.getDhcp());
    EXPECT_FALSE(net.getNetworkOn());
    EXPECT_EQ(net.getMac(), "");
    EXPECT_EQ(net.getHostname(), "");
    EXPECT_EQ(net.getUsername(), "");
    EXPECT_TRUE(networkWatcherRuns());
}

TEST_F(networkSettings, staticAddressMaskAndGateway)
{
    EXPECT_TRUE(net.setDhcp(false));
    EXPECT_FALSE(net.setDhcp(false));
    EXPECT_TRUE(net.setAddress(" 192.168. 1.10 "));
    EXPECT_EQ(net.getAddress(), "192.168.1.10");
    EXPECT_FALSE(net.setAddress("192.168.1.10"));  // unchanged
    for (const char* invalid : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "1.2.3.4x"}) {
        EXPECT_FALSE(net.setAddress(invalid)) << invalid;
        EXPECT_FALSE(net.setMask(invalid)) << invalid;
        EXPECT_FALSE(net.setGateway(invalid)) << invalid;
    }
    EXPECT_EQ(net.getAddress(), "192.168.1.10");
    EXPECT_EQ(net.getMask(), "0.0.0.0");
    EXPECT_EQ(net.getGateway(), "0.0.0.0");

    EXPECT_TRUE(net.setMask("255.255.255.0"));
    EXPECT_EQ(net.getMask(), "255.255.255.0");
    EXPECT_TRUE(net.setMask("255.255.255.0"));  // the same mask still reports a change
    EXPECT_TRUE(net.setMask("255.0.255.0"));
    EXPECT_EQ(net.getMask(), "255.0.0.0");
    EXPECT_TRUE(net.setGateway("010.001.002.254"));
    EXPECT_EQ(net.getGateway(), "10.1.2.254");

    EXPECT_TRUE(net.setAddress("10.1.2.3"));
    EXPECT_TRUE(net.setMask("255.255.240.0"));
    EXPECT_EQ(net.prepareApply().broadcast, "10.1.15.255");
}

TEST_F(networkSettings, dhcpModeIgnoresTheStaticSetters)
{
    ASSERT_TRUE(net.getDhcp());
    EXPECT_FALSE(net.setAddress("192.168.1.10"));
    EXPECT_FALSE(net.setMask("255.255.255.0"));
    EXPECT_FALSE(net.setGateway("192.168.1.1"));
    net.setDhcp(false);
    EXPECT_EQ(net.getAddress(), "0.0.0.0");
    EXPECT_EQ(net.getMask(), "0.0.0.0");
    EXPECT_EQ(net.getGateway(), "0.0.0.0");
}

TEST_F(networkSettings, macAddressAndHostNameAreSetOnce)
{
    EXPECT_FALSE(net.setMac("01:00:5E:00:00:01"));  // multicast: refused, the change is not used up
    EXPECT_FALSE(net.setMac("00:00:00:00:00:00"));
    EXPECT_TRUE(net.setMac("02:AA:BB:CC:DD:01"));
    EXPECT_FALSE(net.setMac("02:AA:BB:CC:DD:02"));
    EXPECT_EQ(net.getMac(), "02:AA:BB:CC:DD:01");

    zelNetworking factory;
    EXPECT_TRUE(factory.setMac(zelNetworking::factoryMac));
    EXPECT_FALSE(factory.setMac(zelNetworking::factoryMac));
    EXPECT_TRUE(factory.setMac("02:AA:BB:CC:DD:03"));
    EXPECT_FALSE(factory.setMac("02:AA:BB:CC:DD:04"));

    for (const char* hostile : {"x;touch /tmp/pwned", "$(reboot)", "a b", "-x", "name\nx"})
        EXPECT_FALSE(net.setHostname(hostile)) << hostile;
    EXPECT_EQ(net.getHostname(), "");
    EXPECT_TRUE(net.setHostname("studio1"));
    EXPECT_FALSE(net.setHostname("studio2"));
    EXPECT_EQ(net.getHostname(), "studio1");

    EXPECT_TRUE(factory.setHostname(zelNetworking::factoryHostname));
    EXPECT_FALSE(factory.setHostname("bad name"));
    EXPECT_TRUE(factory.setHostname("studio3"));
    EXPECT_FALSE(factory.setHostname("studio4"));
}

TEST_F(networkSettings, credentialsFile)
{
    // No user file at the start: a password alone has no name to go with.
    EXPECT_FALSE(net.setPassword("secret12"));
    EXPECT_FALSE(exists(credFile));
    EXPECT_EQ(net.setUsername("admin"), "") << "a name alone has no password to go with";
    EXPECT_EQ(net.writeCredentials(), -1);

    webCredentials both;
    ASSERT_TRUE(both.takeUsername("admin"));
    ASSERT_TRUE(both.takePassword("secret12"));
    net.useCredentials(both);
    EXPECT_EQ(net.writeCredentials(), 0);
    const std::string line = readFile(credFile);
    EXPECT_EQ(line, "admin:{SHA}6UJOfiqIYKDTGYp5TpQiLXoQg9I=\n");
    EXPECT_EQ(line.size(), 5 + 6 + 28 + 1u);
    struct stat st {};
    ASSERT_EQ(stat(credFile, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // Refused names change nothing.
    for (const std::string& refused : {std::string(17, 'u'), std::string("evil\nroot:{PLAIN}x"), std::string("a:b")}) {
        EXPECT_EQ(net.setUsername(refused), "admin");
        EXPECT_EQ(readFile(credFile), line);
    }
    EXPECT_TRUE(net.setPassword(""));
    EXPECT_EQ(readFile(credFile), "admin:{SHA}2jmj7l5rSw0yVb/vlWAYkK/YBwk=\n");
    EXPECT_FALSE(net.setPassword(std::string(17, 'p')));
    EXPECT_FALSE(exists("/tmp/pwned"));
}

// What a start finds in the user file is the login in force: a change of the
// name keeps the password and the reverse, and a change that cannot take
// effect leaves the file and the values in force as they were.
TEST_F(networkSettings, theLoginInForceAfterAStart)
{
    const std::string factory = "admin:{SHA}" + sha1Base64("zel8d") + "\n";
    const struct {
        const char* what;
        std::function<bool(zelNetworking&)> change;  // whether it took effect
        bool unwritable;
        bool takes;
        std::string file;  // afterwards
    } cases[] = {
        {"name only", [](zelNetworking& n) { return n.setUsername("operator") == "operator"; }, false, true,
         "operator:{SHA}" + sha1Base64("zel8d") + "\n"},
        {"password only", [](zelNetworking& n) { return n.setPassword("n3w-secret"); }, false, true,
         "admin:{SHA}" + sha1Base64("n3w-secret") + "\n"},
        {"refused name", [](zelNetworking& n) { return n.setUsername("a:b") == "a:b"; }, false, false, factory},
        {"unwritable file", [](zelNetworking& n) { return n.setPassword("n3w-secret"); }, true, false, factory},
    };
    for (const auto& c : cases) {
        std::ofstream(credFile) << factory;
        zelNetworking started;
        EXPECT_EQ(started.getUsername(), "admin") << c.what;
        // The temporary file the new one is written to cannot be created.
        if (c.unwritable) {
            ASSERT_EQ(mkdir("/etc/nginx/.cred.new", 0755), 0);
        }
        EXPECT_EQ(c.change(started), c.takes) << c.what;
        if (c.unwritable)
            rmdir("/etc/nginx/.cred.new");
        EXPECT_EQ(readFile(credFile), c.file) << c.what;
        const webCredentials held = started.credentials();
        EXPECT_EQ(held.fileLine(), c.file) << c.what;
    }
}

// Commands that cannot be started (no descriptor left for their pipe): each
// is reported and the rest still run, so a failure never ends the program
// with eth0 taken down.
TEST_F(networkSettings, applyGoesOnWhenCommandsCannotStart)
{
    net.setHostname("studio1");
    const networkApply plan = net.prepareApply();
    // UBSan checks the caught error's type with a pipe of its own the first
    // time it sees that type: let it do so while descriptors are left.
    try {
        throw std::runtime_error("popen() failed!");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "popen() failed!");
    }
    // In a child of its own: there no other thread (this object's lease
    // watcher, the design record's) opens and closes a descriptor, which
    // would free one below the limit for a command's pipe.
    char logName[] = "/tmp/zel-apply-log-XXXXXX";
    const int logFd = mkstemp(logName);
    ASSERT_GE(logFd, 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        dup2(logFd, STDOUT_FILENO);
        close(logFd);
        rlimit tight{};
        getrlimit(RLIMIT_NOFILE, &tight);
        const int lowestFree = dup(0);
        close(lowestFree);
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        if (setrlimit(RLIMIT_NOFILE, &tight) != 0)
            _exit(2);
        try {
            plan.run();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    close(logFd);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the commands' failure ended the run: " << status;
    const std::string log = readFile(logName);
    unlink(logName);
    for (const char* command : {"kill $(cat /run/udhcpc)", "ip link set eth0 down", "ip addr flush eth0",
                                "ip route flush 0/0", "ip link set eth0 up",
                                "udhcpc -p /run/udhcpc -b -x hostname:studio1"})
        EXPECT_NE(log.find(std::string("ZELApp: ") + command + ": popen() failed!\n"), std::string::npos)
            << command << " in:\n" << log;
}
