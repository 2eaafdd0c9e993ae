// zelNetworking against the simulated unit's eth0: real ip, udhcpc and route
// on the unit's side, a real udhcpd behind the veth whose peer records what
// it was sent ($ZEL_SANDBOX_STATE/dhcp/seen), the carrier moved by
// sim/net/carrier, and nginx checking the credentials file.
#include "network/keepDhcpAlive.h"
#include "network/runCommand.h"
#include "network/zelNetworking.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string state()
{
    const char* s = std::getenv("ZEL_SANDBOX_STATE");
    return s ? s : "";
}

// Polls until the condition holds; the time limit is only a safety net.
bool waitUntil(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// What the DHCP server was sent, one message per line.
std::vector<std::string> seen()
{
    std::ifstream in(state() + "/dhcp/seen");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::size_t count(const std::vector<std::string>& lines, std::size_t from, const std::string& type)
{
    std::size_t n = 0;
    for (std::size_t i = from; i < lines.size(); ++i)
        n += lines[i].rfind(type + " ", 0) == 0;
    return n;
}

bool lastIs(const std::string& type)
{
    const std::vector<std::string> lines = seen();
    return !lines.empty() && lines.back().rfind(type + " ", 0) == 0;
}

int carrierChanges()
{
    return readCarrierChanges("/sys/class/net/eth0/carrier_changes");
}

// Waits for the watcher to finish its next check.
unsigned long nextCheck(keepDhcpAlive& watcher)
{
    const unsigned long before = watcher.checksMade();
    EXPECT_TRUE(waitUntil([&] { return watcher.checksMade() > before; }));
    return watcher.checksMade();
}

// The unit's cable out and in again.
void replug()
{
    runCommand(std::string(ZEL_SIM_DIR) + "/net/carrier down && " + ZEL_SIM_DIR + "/net/carrier up");
}

class networkUnit : public testing::Test {
protected:
    void SetUp() override
    {
        if (access("/sys/class/net/eth0", F_OK) != 0)
            GTEST_SKIP() << "runs inside zel-sandbox --unit only";
    }

    // Until the watcher has seen the carrier as it is now and the DHCP client
    // holds a lease again. The watcher's signals may still be on their way
    // when its check ends: a whole check later the client has taken them.
    void settleDhcp()
    {
        ASSERT_TRUE(waitUntil([&] { return net.watcher().carrierChangesSeen() == carrierChanges(); }));
        nextCheck(net.watcher());
        nextCheck(net.watcher());
        ASSERT_TRUE(waitUntil([&] { return lastIs("REQUEST") && !net.getAddress().empty(); }));
    }

    zelNetworking net;
};

}  // namespace

TEST_F(networkUnit, dhcpApplyGetsALeaseAndSendsTheHostName)
{
    ASSERT_TRUE(net.setMac("02:AA:BB:CC:DD:01"));
    ASSERT_TRUE(net.setHostname("studio1"));
    net.apply();
    ASSERT_TRUE(waitUntil([&] { return net.getAddress().rfind("192.168.7.", 0) == 0; }));
    EXPECT_EQ(net.getMask(), "255.255.255.0");
    EXPECT_EQ(net.getGateway(), "192.168.7.1");
    const std::vector<std::string> lines = seen();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "REQUEST mac=02:aa:bb:cc:dd:01 hostname=studio1"), lines.end());
}

TEST_F(networkUnit, staticApplyGivesAddressBroadcastAndDefaultRoute)
{
    ASSERT_TRUE(net.setDhcp(false));
    ASSERT_TRUE(net.setAddress("192.168.007.050"));
    ASSERT_TRUE(net.setMask("255.255.255.0"));
    ASSERT_TRUE(net.setGateway("192.168.7.1"));
    net.apply();
    EXPECT_NE(runCommand("ip -4 addr show dev eth0").find("inet 192.168.7.50/24 brd 192.168.7.255 scope global eth0"),
              std::string::npos)
        << runCommand("ip -4 addr show dev eth0");
    EXPECT_EQ(runCommand("ip route show default"), "default via 192.168.7.1 dev eth0 \n");
    EXPECT_EQ(runCommand("cat /run/udhcpc 2>/dev/null"), "");  // no DHCP client left running
}

// Unplugged and plugged again between two checks of the watcher: one
// release and one new lease, seen by the server.
TEST_F(networkUnit, replugWithDhcpRenewsTheLeaseOnce)
{
    ASSERT_TRUE(net.setHostname("studio2"));
    net.apply();
    std::size_t from = 0;
    int before = 0;
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 5) << "the watcher kept checking while the cable was out";
        settleDhcp();
        from = seen().size();
        before = carrierChanges();
        const unsigned long check = nextCheck(net.watcher());
        replug();
        if (net.watcher().checksMade() == check)
            break;
    }
    ASSERT_GT(carrierChanges(), before);
    settleDhcp();
    // Two more checks: nothing else happens.
    nextCheck(net.watcher());
    nextCheck(net.watcher());
    const std::vector<std::string> lines = seen();
    EXPECT_EQ(count(lines, from, "RELEASE"), 1u);
    EXPECT_EQ(count(lines, from, "REQUEST"), 1u);
    EXPECT_EQ(lines.back(), "REQUEST mac=" + runCommand("cat /sys/class/net/eth0/address").substr(0, 17) +
                                " hostname=studio2");
}

TEST_F(networkUnit, replugWithoutDhcpSignalsNothing)
{
    net.setDhcp(false);
    net.setAddress("192.168.7.51");
    net.setMask("255.255.255.0");
    net.apply();
    // A stand-in for a DHCP client: a release or renewal would end it.
    pid_t sentinel = 0;
    char sleepName[] = "sleep", forever[] = "600";
    char* args[] = {sleepName, forever, nullptr};
    ASSERT_EQ(posix_spawnp(&sentinel, "sleep", nullptr, nullptr, args, environ), 0);
    std::ofstream("/run/udhcpc") << sentinel << "\n";
    const std::size_t from = seen().size();
    const int before = carrierChanges();

    replug();
    ASSERT_GT(carrierChanges(), before);
    nextCheck(net.watcher());
    nextCheck(net.watcher());
    EXPECT_EQ(waitpid(sentinel, nullptr, WNOHANG), 0) << "the watcher signalled the pid file's process";
    EXPECT_EQ(seen().size(), from);
    kill(sentinel, SIGKILL);
    waitpid(sentinel, nullptr, 0);
    unlink("/run/udhcpc");
}

TEST_F(networkUnit, hostileNamesChangeNothingAndRunNothing)
{
    for (const char* hostile : {"x;touch /tmp/pwned", "$(touch /tmp/pwned)", "`touch /tmp/pwned`", "a -s /tmp/x"})
        EXPECT_FALSE(net.setHostname(hostile)) << hostile;
    EXPECT_FALSE(net.setMac("02:AA:BB:CC:DD:01;touch /tmp/pwned"));
    const std::string credentials = runCommand("cat /etc/nginx/cred 2>/dev/null");
    const std::string held = net.getUsername();
    EXPECT_EQ(net.setUsername("x\nroot:{PLAIN}x"), held);
    EXPECT_EQ(runCommand("cat /etc/nginx/cred 2>/dev/null"), credentials);
    const std::size_t from = seen().size();
    net.apply();
    ASSERT_TRUE(waitUntil([&] { return lastIs("REQUEST"); }));
    const std::vector<std::string> lines = seen();
    EXPECT_GT(lines.size(), from);
    for (std::size_t i = from; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(lines[i].find(" hostname=")), " hostname=") << lines[i];
    EXPECT_NE(access("/tmp/pwned", F_OK), 0);
}

TEST_F(networkUnit, nginxAcceptsTheNewCredentials)
{
    runCommand("mkdir -p /usr/local/var/www/private && echo inside >/usr/local/var/www/private/index.html");
    net.setUsername("admin");
    ASSERT_TRUE(net.setPassword("old"));
    runCommand("/usr/sbin/nginx");
    const auto status = [](const char* user) {
        return runCommand(std::string("curl -s -o /dev/null -w '%{http_code}' -u ") + user +
                          " http://127.0.0.1/private/");
    };
    ASSERT_TRUE(waitUntil([&] { return status("admin:old") == "200"; }));
    EXPECT_EQ(status("admin:new"), "401");
    EXPECT_TRUE(net.setPassword("new"));
    EXPECT_EQ(status("admin:new"), "200");
    EXPECT_EQ(status("admin:old"), "401");
    EXPECT_EQ(net.setUsername("operator"), "operator");
    EXPECT_EQ(status("operator:new"), "200");
    EXPECT_EQ(status("admin:new"), "401");
    runCommand("kill -QUIT $(cat /run/nginx/nginx.pid)");
}
