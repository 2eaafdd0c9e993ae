// The network settings' rules and the credentials file, without the platform:
// address texts, masks, broadcast, routing-table gateway, MAC/host/user name
// rules, the exact command lines of a reconfiguration, the user file's line.
#include "network/ipv4.h"
#include "network/networkApply.h"
#include "network/settingRules.h"
#include "network/webCredentials.h"
#include "login/userFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the whole file through its stream buffer, so the text compares byte for byte with an
// expected line, newline included.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes a fresh directory for each test and removes it with all its contents when the test ends,
// so files written by one test never reach another.
struct tempDir {
    std::string path;
    tempDir()
    {
        // A writable array, because mkdtemp replaces the six X characters in place with a unique
        // suffix.
        char name[] = "/tmp/zelnetXXXXXX";
        path = mkdtemp(name);
    }
    ~tempDir() { std::filesystem::remove_all(path); }
};

// Turns each command into its text, so a whole reconfiguration can be compared with a list of
// expected command lines in one EXPECT_EQ.
std::vector<std::string> texts(const std::vector<networkCommand>& commands)
{
    std::vector<std::string> lines;
    for (const networkCommand& c : commands)
        lines.push_back(c.text());
    return lines;
}

}  // namespace

TEST(networkRules, addressTextsAreNormalisedToCanonicalDecimal)
{
    const struct {
        const char* in;
        const char* out;  // nullptr: invalid
    } cases[] = {
        {" 192.168. 1.10 ", "192.168.1.10"},
        {"192.168.1.10", "192.168.1.10"},
        {"010.001.1.1", "10.1.1.1"},  // iproute2 would read 010 as octal 8
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"256.1.1.1", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1.2.3.4a", nullptr},
        {"1.2.3.4.", nullptr},
        {"1..2.3", nullptr},
        {"1.2.3.0001", nullptr},
        {"", nullptr},
        {"1.2.3.4;reboot", nullptr},
    };
    for (const auto& c : cases) {
        // Seeded with a value no case expects, so the check below also proves that a refused text
        // overwrites the result with 0.0.0.0.
        std::string result = "unchanged";
        EXPECT_EQ(normaliseIPv4(c.in, result), c.out != nullptr) << c.in;
        EXPECT_EQ(result, c.out ? c.out : "0.0.0.0") << c.in;
    }
}

TEST(networkRules, masksPrefixesAndBroadcast)
{
    EXPECT_EQ(prefixOfMask(ipv4Value("255.255.255.0")), 24);
    EXPECT_EQ(prefixOfMask(ipv4Value("255.0.255.0")), 8);  // bits after the first zero are ignored
    EXPECT_EQ(prefixOfMask(ipv4Value("255.255.255.255")), 32);
    EXPECT_EQ(prefixOfMask(ipv4Value("0.0.0.0")), 0);
    EXPECT_EQ(ipv4Text(maskOfPrefix(20)), "255.255.240.0");
    EXPECT_EQ(ipv4Text(maskOfPrefix(0)), "0.0.0.0");
    EXPECT_EQ(ipv4Text(maskOfPrefix(32)), "255.255.255.255");
    EXPECT_EQ(broadcastOf("10.1.2.3", 20), "10.1.15.255");
    EXPECT_EQ(broadcastOf("192.168.1.10", 24), "192.168.1.255");
    EXPECT_EQ(broadcastOf("0.0.0.0", 0), "255.255.255.255");
}

TEST(networkRules, gatewayIsTheFirstEth0RouteOfTheRoutingTable)
{
    tempDir dir;
    const std::string table = dir.path + "/route";
    // The table uses the kernel's route file layout, with addresses in little-endian hex: FE01A8C0
    // read byte by byte from the end is C0 A8 01 FE, which is 192.168.1.254. The eth1 row comes
    // first and must be passed over.
    std::ofstream(table) << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                            "eth1\t00000000\t0102A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                            "eth0\t00000000\tFE01A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                            "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    EXPECT_EQ(eth0Gateway(table.c_str()), "192.168.1.254");

    std::ofstream(table) << "Iface\tDestination\tGateway \tFlags\n"
                            "eth1\t00000000\t0102A8C0\t0003\n";
    EXPECT_EQ(eth0Gateway(table.c_str()), "0.0.0.0");
    EXPECT_EQ(eth0Gateway((dir.path + "/missing").c_str()), "");
}

TEST(networkRules, macAddressesEth0CanTake)
{
    const struct {
        const char* text;
        bool usable;
    } cases[] = {
        {"02:1D:3C:4B:5A:00", true},  {"02:1d:3c:4b:5a:01", true}, {"00:00:00:00:00:01", true},
        {"00:00:00:00:00:00", false},  // all zero
        {"01:00:5E:00:00:01", false},  // multicast
        {"FF:FF:FF:FF:FF:FF", false},  // broadcast
        {"02-1D-3C-4B-5A-00", false},  {"02:1D:3C:4B:5A:0", false},  {"02:1D:3C:4B:5A:000", false},
        {"02:1D:3C:4B:5G:00", false},  {"", false},
    };
    // The multicast bit is the lowest bit of the first byte: 01 and FF have it, while 00 and 02 do
    // not. Only six two-digit hex pairs joined by colons are accepted, in either case.
    for (const auto& c : cases)
        EXPECT_EQ(isUsableMac(c.text), c.usable) << c.text;
}

TEST(networkRules, hostNamesFollowRfc1123)
{
    const std::string label63(63, 'a');
    // Three labels of 63 characters, three dots and 61 characters make 253, the longest name
    // accepted. One more character, or a 64-character label, is refused.
    const std::string longest = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');  // 253
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"zel-8-10000", true}, {"studio1.example", true}, {"9lives", true}, {label63, true}, {longest, true},
        {longest + "b", false}, {label63 + "a", false}, {"", false}, {"-a", false}, {"a-", false},
        {"a..b", false}, {"a.", false}, {"a_b", false}, {"a b", false}, {"x;touch /tmp/pwned", false},
        {"$(reboot)", false}, {"`id`", false}, {"a\nb", false}, {"hostname:x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isHostName(c.text), c.valid) << c.text;
}

TEST(networkRules, userNamesCannotAddALineToTheUserFile)
{
    // A user name is 1 to 16 bytes, counted as bytes, so the 7-byte UTF-8 name fits. Colons, line
    // breaks and tabs are refused, so a name cannot split its line or start a second entry in the
    // user file.
    EXPECT_TRUE(isUserName("a"));
    EXPECT_TRUE(isUserName("admin"));
    EXPECT_TRUE(isUserName(std::string(16, 'u')));
    EXPECT_TRUE(isUserName("J\xc3\xbcrgen"));  // UTF-8 bytes are fine
    EXPECT_FALSE(isUserName(""));
    EXPECT_FALSE(isUserName(std::string(17, 'u')));
    EXPECT_FALSE(isUserName("a:b"));
    EXPECT_FALSE(isUserName("a\nx:{PLAIN}x"));
    EXPECT_FALSE(isUserName("a\rb"));
    EXPECT_FALSE(isUserName("a\tb"));
    // A password may be empty, but it may hold at most 16 bytes.
    EXPECT_TRUE(isPassword(""));
    EXPECT_TRUE(isPassword(std::string(16, 'p')));
    EXPECT_FALSE(isPassword(std::string(17, 'p')));
}

TEST(networkRules, commandLinesOfAReconfiguration)
{
    networkApply dhcp;
    dhcp.mac = "02:1D:3C:4B:5A:01";
    dhcp.hostname = "studio1";
    // Taking down first ends the DHCP client named in its pid file, then drops the link and clears
    // the addresses and default route, so the next bring-up starts from nothing.
    EXPECT_EQ(texts(dhcp.takeDown()), (std::vector<std::string>{"kill $(cat /run/udhcpc)", "ip link set eth0 down",
                                                                 "ip addr flush eth0", "ip route flush 0/0"}));
    // With DHCP, the MAC address is set on the link as it comes up. udhcpc then runs in the
    // background, writing the pid file that a later take-down reads and sending the host name as
    // an option.
    EXPECT_EQ(texts(dhcp.bringUp()),
              (std::vector<std::string>{"ip link set eth0 up address 02:1D:3C:4B:5A:01",
                                        "udhcpc -p /run/udhcpc -b -x hostname:studio1"}));

    networkApply fixed;
    fixed.dhcp = false;
    fixed.address = "192.168.1.10";
    fixed.prefixLength = 24;
    fixed.broadcast = "192.168.1.255";
    fixed.gateway = "192.168.1.1";
    // A fixed address is added with its prefix and broadcast, and the gateway becomes the default
    // route; none of these commands reads the pid file.
    EXPECT_EQ(texts(fixed.bringUp()),
              (std::vector<std::string>{"ip link set eth0 up",  // no MAC address set: the link still comes up
                                        "ip address add dev eth0 192.168.1.10/24 broadcast 192.168.1.255",
                                        "route add default gw 192.168.1.1"}));
    // Only the fixed commands that read the client's pid file go through a shell.
    for (const auto& c : {dhcp.takeDown(), dhcp.bringUp(), fixed.bringUp()})
        for (const networkCommand& command : c)
            EXPECT_EQ(command.shell, command.text().find("$(cat /run/udhcpc)") != std::string::npos) << command.text();
}

TEST(webCredentials, userFileLine)
{
    webCredentials c;
    EXPECT_TRUE(c.takeUsername("admin"));
    // fileLine is the name, a colon, {SHA} and the base64 SHA-1 of the password, followed by a
    // newline.
    EXPECT_TRUE(c.takePassword("secret12"));
    // SHA-1 of "secret12", base64 (`printf secret12 | openssl dgst -sha1 -binary | base64`); the password
    // itself is not kept.
    EXPECT_EQ(c.fileLine(), "admin:{SHA}6UJOfiqIYKDTGYp5TpQiLXoQg9I=\n");
    // The SHA-1 values of the empty text and of "abc" check the hash and its encoding on their
    // own.
    EXPECT_EQ(sha1Base64(""), "2jxv1g1nWw0hTu/nzXZLeN/RZqe=");
    EXPECT_EQ(sha1Base64("abc"), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    const std::string line = c.fileLine();
    // admin is 5 characters and ":{SHA}" is 6. A 20-byte SHA-1 in base64 is 28 characters with one
    // padding sign, and the newline adds 1, making 40 in all.
    EXPECT_EQ(line.size(), 5 + 6 + 28 + 1u);

    // An empty password is accepted and stored as the hash of the empty text.
    EXPECT_TRUE(c.takePassword(""));
    EXPECT_EQ(c.fileLine(), "admin:{SHA}2jxv1g1nWw0hTu/nzXZLeN/RZqe=\n");
    EXPECT_FALSE(c.takeUsername(std::string(17, 'u')));
    EXPECT_FALSE(c.takeUsername("x\ny:{PLAIN}y"));
    EXPECT_FALSE(c.takePassword(std::string(17, 'p')));
    // The refused takes above leave both the name and the stored hash as they were.
    EXPECT_EQ(c.username, "admin");
    EXPECT_EQ(c.passwordHash, "2jxv1g1nWw0hTu/nzXZLeN/RZqe=");
}

// A login request against the login in force: one text changes one value,
// a refused text or a missing half changes nothing and says why.
TEST(webCredentials, aLoginRequestKeepsWhatItDoesNotChange)
{
    const webCredentials held{"admin", sha1Base64("zel8d")};
    const webCredentials none;
    const std::string sixteen(16, 'u');
    // A null half keeps what the login in force has. An empty name is refused, while an empty
    // password is accepted. With no login in force, a lone half has nothing to pair with.
    const struct {
        const webCredentials& from;
        const char* user;
        const char* password;
        loginOutcome outcome;
        std::string line;  // of next, on `changed`
    } cases[] = {
        {held, nullptr, nullptr, loginOutcome::nothingAsked, ""},
        {held, "operator", nullptr, loginOutcome::changed, "operator:{SHA}" + sha1Base64("zel8d") + "\n"},
        {held, nullptr, "n3w", loginOutcome::changed, "admin:{SHA}" + sha1Base64("n3w") + "\n"},
        {held, sixteen.c_str(), "", loginOutcome::changed, sixteen + ":{SHA}" + sha1Base64("") + "\n"},
        {held, "a:b", "n3w", loginOutcome::userRefused, ""},
        {held, "", nullptr, loginOutcome::userRefused, ""},
        {held, "operator", "seventeen-chars!!", loginOutcome::passwordRefused, ""},
        {none, nullptr, "n3w", loginOutcome::noUser, ""},
        {none, "operator", nullptr, loginOutcome::noPassword, ""},
        {none, "operator", "n3w", loginOutcome::changed, "operator:{SHA}" + sha1Base64("n3w") + "\n"},
    };
    for (const auto& c : cases) {
        // A fresh target for each case, so no result carries over from the case before.
        webCredentials next;
        const loginOutcome outcome = planLogin(c.from, c.user, c.password, next);
        const std::string label = std::string(c.user ? c.user : "(none)") + " / " + (c.password ? c.password : "(none)");
        EXPECT_EQ(outcome, c.outcome) << label;
        // Only a change yields a line to compare. Every refusal must come with a non-empty reason,
        // while a request with neither half is not a refusal and has no reason.
        if (outcome == loginOutcome::changed) {
            EXPECT_EQ(next.fileLine(), c.line) << label;
        } else if (outcome != loginOutcome::nothingAsked) {
            EXPECT_STRNE(loginError(outcome), "") << label;
        }
    }
}

TEST(webCredentials, fileIsReplacedWholeWithMode0644)
{
    tempDir dir;
    const std::string path = dir.path + "/cred";
    // The mask is cleared during the write, so the mode checked below is the one
    // writeCredentialsFile sets rather than one trimmed by the test's umask; it is restored right
    // after.
    const mode_t oldMask = umask(0);
    webCredentials c{"admin", sha1Base64("secret12")};
    EXPECT_EQ(writeCredentialsFile(c, path.c_str()), 0);
    umask(oldMask);
    EXPECT_EQ(readFile(path), c.fileLine());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Masking with 07777 keeps only the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // No user name or no password: the working file stays as it is.
    EXPECT_EQ(writeCredentialsFile(webCredentials{"", sha1Base64("other")}, path.c_str()), -1);
    // An empty name or an empty hash makes the write return -1, and the file keeps its earlier
    // line.
    EXPECT_EQ(writeCredentialsFile(webCredentials{"admin", ""}, path.c_str()), -1);
    EXPECT_EQ(readFile(path), c.fileLine());
    // What a start reads back.
    EXPECT_EQ(readCredentialsFile(path.c_str()).fileLine(), c.fileLine());
    // A missing file reads back as credentials with an empty user name.
    EXPECT_EQ(readCredentialsFile((dir.path + "/missing").c_str()).username, "");

    // A file that cannot be replaced: failure, the old one intact, no temporary left.
    ASSERT_EQ(mkdir((dir.path + "/sub").c_str(), 0755), 0);
    // The target is a directory, so the new file cannot take its place.
    ASSERT_EQ(mkdir((dir.path + "/sub/cred").c_str(), 0755), 0);
    EXPECT_EQ(writeCredentialsFile(c, (dir.path + "/sub/cred").c_str()), -1);
    const std::filesystem::directory_iterator entries(dir.path + "/sub");
    // Only that directory is left in sub, so the failed write left no temporary file behind.
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
    // A parent directory that does not exist also makes the write return -1.
    EXPECT_EQ(writeCredentialsFile(c, (dir.path + "/missing/cred").c_str()), -1);
}
