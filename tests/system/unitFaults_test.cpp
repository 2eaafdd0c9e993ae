// Faults the unit meets in the field, each against the real zelapp in the
// simulated unit: a full flash, a web server that dies or cannot start, the
// network going away and coming back, the front panel unplugged in the
// middle of a frame or of a firmware transfer. ZEL_FAULTS_LONG=1 runs the
// long forms (the DHCP server gone for minutes, the cable flapping for a
// minute).
#include "appProcess.h"
#include "firmwareFile.h"
#include "firmwareReceiver.h"
#include "frameCodec.h"
#include "panelLink.h"
#include "simulatorStats.h"
#include "support/waitFor.h"
#include "unitProbe.h"
#include "websock/wsClient.h"

#include <base64/base64.h>
#include <tinyxml2.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto startTimeout = 60s;
constexpr auto lineTimeout = 20s;
const std::string lastStartLine = "ZELApp: Starting NGINX web server.";
const std::string exitLine = "ZELApp: Exiting ZEL app.";
const std::string fullFlash = "not stored: flash full";

bool longForm()
{
    const char* value = std::getenv("ZEL_FAULTS_LONG");
    return value && std::strcmp(value, "1") == 0;
}

std::string state()
{
    const char* s = std::getenv("ZEL_SANDBOX_STATE");
    return s ? s : "";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Standard output of a shell command.
std::string shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char bytes[4096];
        for (size_t n; (n = fread(bytes, 1, sizeof bytes, p)) > 0;)
            out.append(bytes, n);
        pclose(p);
    }
    return out;
}

std::string web(const std::string& request)
{
    wsClient client(8080);
    return client.ask(request);
}

// The attribute of the answer's first element of that name that has it.
std::string answered(const std::string& answer, const char* element, const char* attribute)
{
    tinyxml2::XMLDocument doc;
    if (doc.Parse(answer.c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement())
        return "(not parsed)";
    for (const auto* e = doc.RootElement()->FirstChildElement(element); e; e = e->NextSiblingElement(element)) {
        if (const char* value = e->Attribute(attribute))
            return value;
    }
    return "(none)";
}

int pidIn(const std::string& path) { return std::atoi(readFile(path).c_str()); }

// Every process of that name, as the sandbox sees them.
std::vector<int> processesNamed(const std::string& name)
{
    std::vector<int> pids;
    DIR* dir = opendir("/proc");
    while (const dirent* entry = readdir(dir)) {
        const int pid = std::atoi(entry->d_name);
        if (pid > 0 && readFile("/proc/" + std::string(entry->d_name) + "/comm") == name + "\n")
            pids.push_back(pid);
    }
    closedir(dir);
    return pids;
}

class UnitFaults : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(state().empty()) << "runs inside the unit sandbox";
        // A web server left by an earlier test would answer for this one.
        for (const int pid : processesNamed("nginx"))
            kill(pid, SIGKILL);
        ASSERT_TRUE(waitFor([] { return processesNamed("nginx").empty(); }, lineTimeout));
    }
    void TearDown() override
    {
        if (app) {
            app->signal(SIGINT);
            std::vector<std::string> seen;
            EXPECT_TRUE(app->readUntil(exitLine, startTimeout, seen)) << app->errorOutput();
            EXPECT_TRUE(app->waitExit(startTimeout));
            app.reset();
        }
    }

    void startApp()
    {
        app = std::make_unique<appProcess>();
        std::vector<std::string> seen;
        ASSERT_TRUE(app->readUntil(lastStartLine, startTimeout, seen)) << app->errorOutput();
    }

    std::unique_ptr<appProcess> app;
};

// ---- A full flash -------------------------------------------------------

// The flash's files by name (the filler left out).
std::map<std::string, std::string> flashFiles()
{
    std::map<std::string, std::string> files;
    DIR* dir = opendir("/mnt/fs");
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != "filler")
            files[name] = readFile("/mnt/fs/" + name);
    }
    closedir(dir);
    return files;
}

// Fills the flash up to its last byte.
void fillFlash()
{
    const int fd = open("/mnt/fs/filler", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_NE(fd, -1);
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    // The last pieces of a page.
    while (write(fd, "x", 1) == 1) {
    }
    close(fd);
}

class FullFlash : public UnitFaults {
protected:
    void SetUp() override
    {
        UnitFaults::SetUp();
        // A small flash of its own over the sandbox's.
        ASSERT_EQ(std::system("mount -t tmpfs -o size=512k zelfullflash /mnt/fs"), 0);
    }
    void TearDown() override
    {
        UnitFaults::TearDown();
        EXPECT_EQ(std::system("umount /mnt/fs"), 0);
    }
};

TEST_F(FullFlash, StoreUploadAndAutosaveAreAnsweredNotStoredAndThePresetsStayAsTheyWere)
{
    startApp();
    for (const char* n : {"1", "2", "3"})
        web(std::string("<r><preset store=\"") + n + "\"/></r>");
    web("<r><preset getdump=\"1\"/></r>");
    const std::string archive = readFile("/home/root/presetdump.bin");
    ASSERT_FALSE(archive.empty());
    const std::string upload = "<r><preset><uploaddump>data:application/gzip;base64," +
        base64Encode(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()) + "</uploaddump></preset></r>";

    // Autosave on, and a first autosave while there is room.
    web("<r><global onBoot=\"0\"/></r>");
    web("<r><chan idx=\"0\"><atten dB=\"-3\"/></chan></r>");
    ASSERT_TRUE(waitFor([] {
        web("<r><mimeCh/></r>");
        return access("/mnt/fs/P100", F_OK) == 0;
    }, 30s));

    fillFlash();
    const auto before = flashFiles();
    EXPECT_EQ(answered(web("<r><preset store=\"4\"/></r>"), "preset", "error"), fullFlash);
    EXPECT_EQ(answered(web("<r><preset store=\"1\"/></r>"), "preset", "error"), fullFlash);
    EXPECT_EQ(answered(web("<r><preset rename=\"2\"><name idx=\"2\">Second</name></preset></r>"), "preset", "error"),
              fullFlash);
    EXPECT_EQ(answered(web(upload), "preset", "error"), fullFlash);

    // The change that follows is not saved, and a request says so.
    web("<r><chan idx=\"0\"><atten dB=\"-7\"/></chan></r>");
    std::string refused;
    EXPECT_TRUE(waitFor([&refused] {
        refused = web("<r><mimeCh/></r>");
        return answered(refused, "preset", "autosave") == "0";
    }, 30s));
    EXPECT_EQ(answered(refused, "preset", "error"), fullFlash);
    EXPECT_EQ(flashFiles(), before) << "every preset byte-identical, nothing left behind";

    // With room again, the pending autosave is written.
    ASSERT_EQ(unlink("/mnt/fs/filler"), 0);
    EXPECT_TRUE(waitFor([&before] {
        web("<r><mimeCh/></r>");
        return readFile("/mnt/fs/P100") != before.at("P100");
    }, 30s));
    const std::string saved = readFile("/mnt/fs/P100");
    EXPECT_EQ(saved.back(), '\0');
    EXPECT_NE(saved.find("</zel8d>"), std::string::npos);
}

// ---- The web server failing --------------------------------------------

const std::string restartLine = "Attempting to restart.";

TEST_F(UnitFaults, WebServerKilledAgainAndAgainIsRestartedEachTime)
{
    startApp();
    ASSERT_TRUE(waitFor(webServerServes, lineTimeout));
    for (int round = 0; round < 5; ++round) {
        const int killed = pidIn("/run/nginx/nginx.pid");
        ASSERT_GT(killed, 0);
        kill(-killed, SIGKILL);
        ASSERT_TRUE(waitFor([killed] { return pidIn("/run/nginx/nginx.pid") != killed && webServerServes(); },
                            lineTimeout)) << "round " << round;
    }
}

TEST_F(UnitFaults, WebServerThatCannotStartIsRetriedLessOftenAndTheReasonLogged)
{
    writeFile("/run/broken-nginx.conf", "this is not a directive;\n");
    ASSERT_EQ(std::system("mount --bind /run/broken-nginx.conf /etc/nginx/nginx.conf"), 0);
    startApp();

    // 20 s of a web server that fails at once: restarts after 1, 2, 4, 8
    // and 16 checks, not one a second.
    std::vector<std::string> lines;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        if (auto line = app->nextLine(1s))
            lines.push_back(*line);
    }
    const auto count = [&lines](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&text](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_GE(count(restartLine), 2) << testing::PrintToString(lines);
    EXPECT_LE(count(restartLine), 6) << testing::PrintToString(lines);
    EXPECT_GE(count("unknown directive \"this\" in /etc/nginx/nginx.conf"), 1) << testing::PrintToString(lines);
    EXPECT_GE(count("ZELApp: /usr/sbin/nginx failed with exit status 1."), 1) << testing::PrintToString(lines);
    EXPECT_GE(count("ZELApp: /usr/sbin/nginx keeps failing; next attempt in"), 1) << testing::PrintToString(lines);

    // Mended, it is up at the next attempt.
    ASSERT_EQ(std::system("umount /etc/nginx/nginx.conf"), 0);
    EXPECT_TRUE(waitFor(webServerServes, 60s));
}

// ---- The network lost ---------------------------------------------------

std::string peerNamespace() { return "--net=/proc/" + std::to_string(pidIn(state() + "/dhcp/peer.pid")) + "/ns/net"; }

void cable(bool in)
{
    ASSERT_EQ(std::system(("nsenter " + peerNamespace() + " ip link set dhcppeer " + (in ? "up" : "down")).c_str()), 0);
}

// CPU seconds of every thread of pid but those at real-time priority (the
// processing thread, whose work the interrupts set).
double cpuOutsideProcessing(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double seconds = 0;
    DIR* dir = opendir(tasks.c_str());
    while (const dirent* e = readdir(dir)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0 || sched_getscheduler(tid) == SCHED_FIFO)
            continue;
        const std::string stat = readFile(tasks + "/" + e->d_name + "/stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        seconds += double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    closedir(dir);
    return seconds;
}

TEST_F(UnitFaults, NetworkGoneForAWhileAndFlappingLeavesNoSpinningThreadAndTheLeaseComesBack)
{
    const auto serverGone = longForm() ? 180s : 20s;
    const int flaps = longForm() ? 60 : 15;
    startApp();
    web("<r><network on=\"1\"><ip dhcp=\"1\"/></network></r>");
    ASSERT_TRUE(waitFor([] { return !eth0Address().empty(); }, 30s)) << "a first lease";

    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = cpuOutsideProcessing(app->pid());
    const auto statsStart = readSimulatorStats();

    // The DHCP server goes; the cable out and in makes the client ask again.
    const int server = pidIn(state() + "/dhcp/udhcpd.pid");
    ASSERT_GT(server, 0);
    std::string command = readFile("/proc/" + std::to_string(server) + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    ASSERT_EQ(kill(server, SIGTERM), 0);
    cable(false);
    std::this_thread::sleep_for(1s);
    cable(true);
    std::this_thread::sleep_for(serverGone);
    long before = dhcpRequestsSeen();
    ASSERT_EQ(std::system(("cd " + state() + "/dhcp && nsenter " + peerNamespace() + " " + command +
                           " >/dev/null 2>&1 &").c_str()), 0);
    EXPECT_TRUE(waitFor([before] { return dhcpRequestsSeen() > before && !eth0Address().empty(); }, 90s))
        << "a lease once the server is back";

    // The cable flapping once a second. The watcher may renew the lease
    // while it flaps, so the requests are counted from before; the last
    // change is given the watcher's few seconds to be seen before the lease
    // is looked for.
    before = dhcpRequestsSeen();
    for (int i = 0; i < flaps; ++i) {
        cable(false);
        std::this_thread::sleep_for(500ms);
        cable(true);
        std::this_thread::sleep_for(500ms);
    }
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(waitFor([before] { return dhcpRequestsSeen() > before && !eth0Address().empty(); }, 90s))
        << "a lease once the cable stays in";

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = cpuOutsideProcessing(app->pid()) - cpuStart;
    const auto statsEnd = readSimulatorStats();
    const long long interrupts = statsEnd.at("interrupts") - statsStart.at("interrupts");
    const long long cycles = statsEnd.at("cycles") - statsStart.at("cycles");
    const long long overruns = statsEnd.at("overruns") - statsStart.at("overruns");
    std::printf("%.0f s: CPU outside processing %.2f s; interrupts %lld, cycles %lld, missed %lld, overruns %lld\n",
                wall, cpu, interrupts, cycles, statsEnd.at("missed") - statsStart.at("missed"), overruns);
    // A thread that spun would take a whole core's share.
    EXPECT_LT(cpu, 0.1 * wall);
    // A loaded machine holds up the simulator as it holds up the software:
    // each tick the simulator itself was late for excuses one missed cycle.
    EXPECT_GE((cycles + overruns) * 100, interrupts * 90);
}

TEST_F(UnitFaults, StaticSettingsStayAppliedWhileTheCableFlaps)
{
    startApp();
    web("<r><network on=\"1\"><ip dhcp=\"0\"><addr>192.168.7.50</addr><mask>255.255.255.0</mask>"
        "<gateway>192.168.7.1</gateway></ip></network></r>");
    const auto applied = [] {
        return shell("ip -4 addr show dev eth0").find("inet 192.168.7.50/24") != std::string::npos &&
               shell("ip route show default").find("via 192.168.7.1 dev eth0") != std::string::npos;
    };
    ASSERT_TRUE(waitFor(applied, 30s)) << shell("ip -4 addr show dev eth0") << shell("ip route");
    const long requests = dhcpRequestsSeen();
    for (int i = 0; i < 5; ++i) {
        cable(false);
        std::this_thread::sleep_for(500ms);
        cable(true);
        std::this_thread::sleep_for(1s);
    }
    // The watcher has seen the changes (it looks once a second).
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(applied()) << shell("ip -4 addr show dev eth0") << shell("ip route");
    EXPECT_EQ(dhcpRequestsSeen(), requests) << "no DHCP client asked for an address";
}

// ---- The front panel unplugged -----------------------------------------

std::string panelSocket() { return state() + "/ttyPS1.sock"; }

std::string frame(const std::string& payload)
{
    frameCodec codec;
    codec.encode(payload);
    return codec.payload();
}

// Sends bytes on a connection of its own to the UART and unplugs.
void sendAndUnplug(const std::string& bytes)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", panelSocket().c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
}

TEST_F(UnitFaults, PanelUnpluggedInTheMiddleOfAFrameGetsAnswersOnlyToItsNewRequests)
{
    startApp();
    // Half a request, with a length that the next frame's bytes would fill.
    const std::string cut = frame("<r><global/><chan idx=\"1\"><zel/></chan></r>");
    sendAndUnplug(cut.substr(0, 12));
    // Plugged in again after a second of silence on the line.
    std::this_thread::sleep_for(1500ms);
    panelLink link;
    ASSERT_TRUE(link.connectTo(panelSocket()));
    for (int i = 0; i < 3; ++i) {
        std::string answer;
        ASSERT_EQ(link.exchange("<r><global/></r>", answer, 20000), panelLink::result::answered);
        EXPECT_NE(answer.find("swVersion=\"1.5\""), std::string::npos) << "request " << i << ": " << answer;
    }
}

// Runs requests as the panel does, acknowledging in each the packet of the
// last answer, until the receiver has the whole image or n requests.
void transfer(panelLink& link, firmwareReceiver& receiver, int n, int stopAfterBlocks = 0)
{
    for (int i = 0; i < n && !receiver.complete(); ++i) {
        const std::string ack = receiver.takeAcknowledgement();
        const std::string request = "<r>" + (ack.empty() ? "" : "<fw>" + ack + "</fw>") + "</r>";
        std::string answer;
        ASSERT_EQ(link.exchange(request, answer, 20000), panelLink::result::answered);
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(answer.c_str()), tinyxml2::XML_SUCCESS) << answer;
        if (const auto* fw = doc.RootElement()->FirstChildElement("fw"))
            receiver.take(fw->GetText(), fw->Attribute("crc"));
        if (stopAfterBlocks && int(receiver.image().size()) >= stopAfterBlocks * 512)
            return;
    }
}

TEST_F(UnitFaults, PanelUnpluggedInTheMiddleOfAFirmwareTransferGetsTheWholeImageAndTheNextOne)
{
    const auto first = makeFirmwareFile(30000, 20000, 0, 7);
    writeFile("/dev/mtd4", std::string(first.begin(), first.end()));
    startApp();
    web("<r><global reqFPFirmware=\"1\"/></r>");
    {
        panelLink link;
        ASSERT_TRUE(link.connectTo(panelSocket()));
        firmwareReceiver receiver;
        transfer(link, receiver, 400, 20);
        ASSERT_TRUE(receiver.started());
        ASSERT_FALSE(receiver.complete());
    }
    // Another panel (or the same one restarted) knows nothing of the
    // transfer: it must start again and end.
    panelLink link;
    ASSERT_TRUE(link.connectTo(panelSocket()));
    firmwareReceiver again;
    transfer(link, again, 2000);
    ASSERT_TRUE(again.complete());
    EXPECT_TRUE(again.image() == first) << again.image().size() << " bytes received";

    const auto second = makeFirmwareFile(7000, 1500, 0, 8);
    writeFile("/dev/mtd4", std::string(second.begin(), second.end()));
    web("<r><global reqFPFirmware=\"1\"/></r>");
    firmwareReceiver next;
    transfer(link, next, 2000);
    ASSERT_TRUE(next.complete());
    EXPECT_TRUE(next.image() == second);
    unlink("/dev/mtd4");
    unlink("/home/root/zel8d_fp.bin");
}

}  // namespace
