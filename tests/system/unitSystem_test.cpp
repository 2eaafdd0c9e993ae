// The whole unit end to end: the real zelapp in the simulated unit, spoken to
// as the browser (WebSocket on 8080) and the front panel (frames on the UART)
// speak to it.
#include "appProcess.h"
#include "frameCodec.h"
#include "frontpanel/scratchDir.h"
#include "panelLink.h"
#include "websock/handshake.h"
#include "websock/wsClient.h"

#include <tinyxml2.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto startTimeout = 60s;
constexpr int answerTimeoutMs = 20000;
const std::string lastStartLine = "ZELApp: Starting NGINX web server.";
const std::string exitLine = "ZELApp: Exiting ZEL app.";

std::string sandboxState()
{
    const char* state = std::getenv("ZEL_SANDBOX_STATE");
    return state ? state : "";
}

std::string panelSocket() { return sandboxState() + "/ttyPS1.sock"; }

// An answer document and a few ways to look into it.
struct answerDoc {
    explicit answerDoc(const std::string& text) { parsed = doc.Parse(text.c_str()) == tinyxml2::XML_SUCCESS; }
    const tinyxml2::XMLElement* first(const char* name) const
    {
        const tinyxml2::XMLElement* root = doc.RootElement();
        return root ? root->FirstChildElement(name) : nullptr;
    }
    std::vector<const tinyxml2::XMLElement*> all(const char* name) const
    {
        std::vector<const tinyxml2::XMLElement*> found;
        for (const tinyxml2::XMLElement* e = first(name); e; e = e->NextSiblingElement(name))
            found.push_back(e);
        return found;
    }
    std::string attr(const char* element, const char* name) const
    {
        const tinyxml2::XMLElement* e = first(element);
        const char* value = e ? e->Attribute(name) : nullptr;
        return value ? value : "(none)";
    }
    tinyxml2::XMLDocument doc;
    bool parsed = false;
};

// The update status pieces of one front-panel answer.
std::vector<std::string> statusPieces(const std::string& answer)
{
    answerDoc doc(answer);
    std::vector<std::string> pieces;
    for (const auto* s : doc.all("updateStatus"))
        pieces.push_back(s->GetText() ? s->GetText() : "");
    return pieces;
}

// Runs `body` as a host on the unit's network: on a thread of its own in the
// network namespace of the DHCP server, the unit's peer on eth0.
void fromThePeer(const std::function<void()>& body)
{
    std::ifstream pidFile(sandboxState() + "/dhcp/peer.pid");
    std::string pid;
    pidFile >> pid;
    std::thread peer([&] {
        const int ns = open(("/proc/" + pid + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(ns, 0) << pid;
        ASSERT_EQ(setns(ns, CLONE_NEWNET), 0);
        close(ns);
        body();
    });
    peer.join();
}

// The unit's address on eth0, which the peer reaches; outside the DHCP
// server's range.
const std::string unitAddress = "192.168.7.77";

// Waits until something listens at address:port (the update service and
// nginx come up beside zelapp); the limit is only a safety net.
bool listening(const std::string& address, unsigned short port)
{
    for (int i = 0; i < 2000; ++i) {
        boost::asio::io_context ioc;
        boost::asio::ip::tcp::socket probe(ioc);
        boost::system::error_code ec;
        probe.connect({boost::asio::ip::make_address(address), port}, ec);
        if (!ec)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The resident memory of a process, in KiB.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void startApp(std::unique_ptr<appProcess>& app)
{
    app = std::make_unique<appProcess>();
    std::vector<std::string> seen;
    ASSERT_TRUE(app->readUntil(lastStartLine, startTimeout, seen)) << app->errorOutput();
}

void stopApp(std::unique_ptr<appProcess>& app, std::vector<std::string>* lines = nullptr)
{
    if (!app)
        return;
    app->signal(SIGINT);
    std::vector<std::string> seen;
    EXPECT_TRUE(app->readUntil(exitLine, startTimeout, seen)) << app->errorOutput();
    EXPECT_TRUE(app->waitExit(startTimeout));
    if (lines)
        *lines = seen;
    app.reset();
}

class UnitSystem : public testing::Test {
protected:
    static void SetUpTestSuite() { startApp(app); }
    static void TearDownTestSuite() { stopApp(app); }

    static std::string web(const std::string& request)
    {
        wsClient client(8080);
        return client.ask(request);
    }
    static std::string panel(const std::string& request)
    {
        panelLink link;
        EXPECT_TRUE(link.connectTo(panelSocket()));
        std::string answer;
        EXPECT_EQ(link.exchange(request, answer, answerTimeoutMs), panelLink::result::answered) << request;
        return answer;
    }

    static std::unique_ptr<appProcess> app;
};

std::unique_ptr<appProcess> UnitSystem::app;

// A raw connection to the UART's other end, for what the panel simulator
// would not send: several frames at once, a damaged CRC.
class rawPanel {
public:
    rawPanel()
    {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", panelSocket().c_str());
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval timeout{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~rawPanel() { close(fd); }
    void send(const std::string& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // The next n answer frames, whole, as they came.
    std::vector<std::string> frames(size_t n)
    {
        std::vector<std::string> got;
        while (got.size() < n) {
            if (received.size() >= 8) {
                const size_t length = uint8_t(received[2]) | size_t(uint8_t(received[3])) << 8;
                if (received.size() >= 8 + length) {
                    got.push_back(received.substr(0, 8 + length));
                    received.erase(0, 8 + length);
                    continue;
                }
            }
            char bytes[4096];
            const ssize_t r = read(fd, bytes, sizeof bytes);
            if (r <= 0)
                break;
            received.append(bytes, size_t(r));
        }
        return got;
    }
    bool connected = false;

private:
    int fd = -1;
    std::string received;
};

std::string frame(const std::string& payload)
{
    frameCodec codec;
    codec.encode(payload);
    return codec.payload();
}

TEST_F(UnitSystem, PanelFramesAreAnsweredOneForOne)
{
    rawPanel raw;
    ASSERT_TRUE(raw.connected);
    std::string damaged = frame("<r><global/></r>");
    damaged[6] = char(damaged[6] ^ 0x5A);
    // A damaged frame and a good one in one write: both answered, in order.
    raw.send(damaged + frame("<r><global/></r>"));
    const auto answers = raw.frames(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], std::string("\x02\x00\x00\x00\xFF\xFF\x00\x00", 8));
    EXPECT_NE(answers[1].find("swVersion=\"1.5\""), std::string::npos) << answers[1];
}

TEST_F(UnitSystem, GlobalClampsAndReports)
{
    answerDoc plain(web("<r><global/></r>"));
    ASSERT_TRUE(plain.parsed);
    EXPECT_EQ(plain.attr("global", "swVersion"), "1.5");
    EXPECT_EQ(plain.attr("global", "dspVersion"), "2.1");
    EXPECT_EQ(plain.attr("global", "fallbackmode"), "0");
    EXPECT_EQ(plain.attr("global", "on"), "1");
    EXPECT_EQ(plain.attr("global", "learn"), "1");

    const struct {
        const char* request;
        const char* attribute;
        const char* held;
    } cases[] = {
        {"<r><global on=\"2.5\"/></r>", "on", "1"},
        {"<r><global on=\"-1\"/></r>", "on", "0"},
        {"<r><global learn=\"0.25\"/></r>", "learn", "0.25"},
        {"<r><global on=\"1\" learn=\"1\"/></r>", "on", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answerDoc(web(c.request)).attr("global", c.attribute), c.held) << c.request;
}

TEST_F(UnitSystem, FirmwareRequestNeedsOneOrMore)
{
    unlink("/home/root/zel8d_fp.bin");
    { std::ofstream("/dev/mtd4") << "image"; }
    web("<r><global reqFPFirmware=\"0.5\"/></r>");
    struct stat st {};
    EXPECT_NE(stat("/home/root/zel8d_fp.bin", &st), 0);
    web("<r><global reqFPFirmware=\"1\"/></r>");
    EXPECT_EQ(stat("/home/root/zel8d_fp.bin", &st), 0);
    unlink("/home/root/zel8d_fp.bin");
    unlink("/dev/mtd4");
}

TEST_F(UnitSystem, IoClampsTheRateAndFollowsThePllLock)
{
    const struct {
        const char* rate;
        const char* held;
    } cases[] = {{"8000", "44000"}, {"192000", "100000"}, {"-5", "100000"}, {"48000", "48000"}};
    for (const auto& c : cases) {
        answerDoc a(web(std::string("<r><io sampleRate=\"") + c.rate + "\"/></r>"));
        EXPECT_EQ(a.attr("io", "sampleRate"), c.held) << c.rate;
    }
    // The simulator reports both PLLs locked: the selection stays 1.
    answerDoc a(web("<r><io select=\"0\"><aes/></io></r>"));
    EXPECT_EQ(a.attr("io", "select"), "1");
    EXPECT_EQ(a.attr("io", "fpgaVersion"), "1.3");
    const tinyxml2::XMLElement* aes = a.first("io") ? a.first("io")->FirstChildElement("aes") : nullptr;
    ASSERT_NE(aes, nullptr);
    EXPECT_STREQ(aes->Attribute("pllds"), "true");
    EXPECT_STREQ(aes->Attribute("pllss"), "true");
}

TEST_F(UnitSystem, PresetStoreListAndUpload)
{
    unlink("/mnt/fs/P100");
    web("<r><preset store=\"250\"/></r>");
    struct stat st {};
    EXPECT_EQ(stat("/mnt/fs/P100", &st), 0) << "store 250 stores the autosave slot";

    web("<r><preset rename=\"7\"><name idx=\"7\">Seven</name></preset></r>");
    answerDoc list(web("<r><preset list=\"1\"/></r>"));
    const auto names = list.first("preset") ? list.all("preset") : decltype(list.all("preset")){};
    ASSERT_EQ(names.size(), 1u);
    std::vector<unsigned> idx;
    for (const auto* n = names[0]->FirstChildElement("name"); n; n = n->NextSiblingElement("name"))
        idx.push_back(n->UnsignedAttribute("idx"));
    ASSERT_EQ(idx.size(), 100u);
    EXPECT_EQ(idx.front(), 0u);
    EXPECT_EQ(idx.back(), 99u);

    answerDoc sub(web("<r><preset sublist=\"99\"/></r>"));
    EXPECT_EQ(sub.attr("preset", "sublist"), "94");
    std::vector<std::string> six;
    for (const auto* n = sub.first("preset")->FirstChildElement("name"); n; n = n->NextSiblingElement("name"))
        six.push_back(n->Attribute("idx"));
    EXPECT_EQ(six, (std::vector<std::string>{"94", "95", "96", "97", "98", "99"}));

    // An empty upload changes nothing and leaves the store usable.
    web("<r><preset><uploaddump/></preset></r>");
    answerDoc after(web("<r><preset sublist=\"6\"/></r>"));
    EXPECT_STREQ(after.first("preset")->FirstChildElement("name")->NextSiblingElement("name")->GetText(), "Seven");
}

TEST_F(UnitSystem, NetworkReportsTheValuesHeldAndHidesThePassword)
{
    answerDoc refused(web("<r><network><mac>not a mac</mac><ip><addr>999.1.1.1</addr></ip></network></r>"));
    const tinyxml2::XMLElement* net = refused.first("network");
    ASSERT_NE(net, nullptr);
    ASSERT_NE(net->FirstChildElement("mac"), nullptr);
    EXPECT_EQ(net->FirstChildElement("mac")->GetText(), nullptr) << "no MAC address held yet";
    ASSERT_NE(net->FirstChildElement("ip"), nullptr);
    EXPECT_STREQ(net->FirstChildElement("ip")->Attribute("dhcp"), "1");

    answerDoc login(web("<r><network><login><username>admin</username><password>s3cret-Word</password></login>"
                        "</network></r>"));
    const tinyxml2::XMLElement* l = login.first("network")->FirstChildElement("login");
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->FirstChildElement("username")->GetText(), "admin");
    ASSERT_NE(l->FirstChildElement("password"), nullptr);
    EXPECT_EQ(l->FirstChildElement("password")->GetText(), nullptr);
    std::ifstream cred("/etc/nginx/cred");
    std::string line;
    std::getline(cred, line);
    EXPECT_EQ(line.rfind("admin:{SHA}", 0), 0u) << line;
}

// Ports 8080 and 8081 on the unit's network: a wrong or missing login gets
// 401 and no session, the login of the user file a session. The page, through
// the web server, works as before.
TEST_F(UnitSystem, APeerOnTheNetworkNeedsTheWebLoginOnBothPorts)
{
    // The update service answers "wsopen" with the file input, or with the
    // status once its one install of this run has been used
    // (UpdateServiceProgressReachesThePanel may run first in a shuffled run).
    const auto updateAnswer = testing::AnyOf(
        testing::Eq("<input type=\"file\" onchange=\"uploadFile(this)\">"),
        testing::EndsWith("<p>Update script finished, the front display will say when it's safe to reboot.</p>"));
    answerDoc set(web("<r><network><login><username>admin</username><password>zel8d</password></login></network></r>"));
    ASSERT_STREQ(set.first("network")->FirstChildElement("login")->Attribute("changed"), "1");
    ASSERT_EQ(std::system(("ip addr replace " + unitAddress + "/24 dev eth0").c_str()), 0);
    ASSERT_TRUE(listening("127.0.0.1", 8081));
    ASSERT_TRUE(listening("127.0.0.1", 80));
    const std::string right = "Authorization: " + basicAuthorization("admin", "zel8d") + "\r\n";
    const std::string wrong = "Authorization: " + basicAuthorization("admin", "zel8e") + "\r\n";
    for (const unsigned short port : {8080, 8081}) {
        fromThePeer([&] {
            EXPECT_EQ(upgradeAnswer(unitAddress, port, "").rfind("HTTP/1.1 401 ", 0), 0u) << port;
            EXPECT_EQ(upgradeAnswer(unitAddress, port, wrong).rfind("HTTP/1.1 401 ", 0), 0u) << port;
            EXPECT_EQ(upgradeAnswer(unitAddress, port, right).rfind("HTTP/1.1 101 ", 0), 0u) << port;
        });
    }
    fromThePeer([&] {
        wsClient app(8080, std::nullopt, unitAddress, basicAuthorization("admin", "zel8d"));
        EXPECT_EQ(answerDoc(app.ask("<r><global/></r>")).attr("global", "swVersion"), "1.5");
        wsClient update(8081, std::nullopt, unitAddress, basicAuthorization("admin", "zel8d"));
        EXPECT_THAT(update.ask("wsopen"), updateAnswer);
    });
    const std::string errors = app->errorOutput();
    EXPECT_NE(errors.find("accept: login refused for 192.168.7.1\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("zel8e"), std::string::npos);

    // The page's road: the web server checks the login and comes from the
    // unit itself.
    EXPECT_EQ(upgradeAnswer("127.0.0.1", 80, "", "/ws").rfind("HTTP/1.1 401 ", 0), 0u);
    wsClient page(80, std::string("http://127.0.0.1"), "127.0.0.1", basicAuthorization("admin", "zel8d"), "/ws");
    EXPECT_EQ(answerDoc(page.ask("<r><global/></r>")).attr("global", "swVersion"), "1.5");
    wsClient pageUpdate(80, std::string("http://127.0.0.1"), "127.0.0.1", basicAuthorization("admin", "zel8d"),
                        "/update");
    EXPECT_THAT(pageUpdate.ask("wsopen"), updateAnswer);
}

TEST_F(UnitSystem, TheAppTakesAMessageOf12MiBAndEndsTheSessionOfOneByteMore)
{
    wsClient client(8080);
    // Not a request: answered with the empty message.
    EXPECT_EQ(client.ask(std::string(12u << 20, ' ')), "");
    try {
        client.ask(std::string((12u << 20) + 1, ' '));
        FAIL() << "a message over 12 MiB was answered";
    } catch (const boost::system::system_error&) {
    }
    const std::string tooBig = "read: The WebSocket message exceeded the locally configured limit\n";
    std::string errors;
    for (int i = 0; i < 2000 && errors.find(tooBig) == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
        errors = app->errorOutput();
    }
    EXPECT_NE(errors.find(tooBig), std::string::npos) << errors;
    EXPECT_EQ(answerDoc(web("<r><global/></r>")).attr("global", "swVersion"), "1.5");
}

TEST_F(UnitSystem, MemoryAfterALargeRequestReturnsToWhereItWas)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators keep freed memory on purpose";
#endif
    wsClient client(8080);
    const std::string small = "<r><global/></r>";
    client.ask(small);
    const long before = residentKiB(app->pid());
    ASSERT_GT(before, 0);
    // A preset upload of 10 MB that is no archive.
    const std::string large =
        "<r><preset><uploaddump>data:application/gzip;base64," + std::string(10u << 20, 'A') + "</uploaddump></preset></r>";
    for (int i = 0; i < 2; ++i) {
        client.ask(large);
        client.ask(small);
    }
    const long after = residentKiB(app->pid());
    EXPECT_LT(after - before, 4 * 1024) << "before " << before << " KiB, after " << after << " KiB";
}

TEST_F(UnitSystem, WebSocketRenameIsPushedToThePanelOnce)
{
    web("<r><chan idx=\"3\"><name>Lead vocal</name></chan></r>");
    answerDoc first(panel("<r/>"));
    const auto chans = first.all("chan");
    ASSERT_EQ(chans.size(), 8u);
    EXPECT_STREQ(chans[3]->FirstChildElement("name")->GetText(), "Lead vocal");
    EXPECT_TRUE(answerDoc(panel("<r/>")).all("chan").empty());

    web("<r><group idx=\"5\"><name>Drums</name></group></r>");
    EXPECT_EQ(answerDoc(panel("<r/>")).all("chan").size(), 8u) << "a group rename is pushed too";
}

TEST_F(UnitSystem, UpdateStatusLinesReachThePanelOnce)
{
    const std::string path = "/home/root/updateStatus";
    { std::ofstream(path) << "a<br/>b<br/>\n"; }
    EXPECT_EQ(statusPieces(panel("<r/>")), (std::vector<std::string>{"a", "b"}));
    { std::ofstream(path, std::ios::app) << "c<br/>\n"; }
    EXPECT_EQ(statusPieces(panel("<r/>")), std::vector<std::string>{"c"});
    EXPECT_TRUE(statusPieces(panel("<r/>")).empty());
    // A new update's shorter file is read from its start.
    { std::ofstream(path) << "d\n"; }
    EXPECT_EQ(statusPieces(panel("<r/>")), std::vector<std::string>{"d"});
    unlink(path.c_str());
}

TEST_F(UnitSystem, UpdateServiceProgressReachesThePanel)
{
    // The update service installs once per run: a repetition of this test
    // in the same unit finds that install used up.
    static bool installed = false;
    unlink("/home/root/updateStatus");
    // An archive of one file and its MANIFEST, unsigned and with "./" names:
    // the unit's script refuses it, and its lines are what reach the panel.
    // (Signed installs: the update tests.)
    scratchDir scratch;
    ASSERT_EQ(std::system(("cd " + scratch.path + " && mkdir -p in/fw && echo app > in/fw/zelapp && cd in"
                           " && sha256sum fw/zelapp > MANIFEST && tar -czf ../a.tar.gz .")
                              .c_str()),
              0);
    std::ifstream in(scratch.path + "/a.tar.gz", std::ios::binary);
    const std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::unique_ptr<wsClient> update;
    for (int i = 0; !update && i < 1000; ++i) {
        try {
            update = std::make_unique<wsClient>(8081, std::string("http://127.0.0.1"));
        } catch (const boost::system::system_error&) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ASSERT_TRUE(update);
    const std::string finished = "<p>Update script finished.</p>";
    if (installed) {
        EXPECT_THAT(update->ask("wsopen"), testing::EndsWith(finished));
        EXPECT_THAT(update->ask(archive, true), testing::EndsWith(finished)) << "a second archive starts no install";
        EXPECT_TRUE(statusPieces(panel("<r/>")).empty());
        return;
    }
    update->ask("wsopen");
    update->ask(archive, true);
    installed = true;

    const std::string last = "Update failed: the archive does not begin with its MANIFEST. Nothing was changed; "
                             "it is safe to switch off the unit.";
    std::vector<std::string> pieces;
    for (int i = 0; i < 2000 && (pieces.empty() || pieces.back() != last); ++i) {
        for (const auto& piece : statusPieces(panel("<r/>")))
            pieces.push_back(piece);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"Checking the update archive", "Checking the signature", last}));
    unlink("/home/root/updateStatus");
}

TEST_F(UnitSystem, BothTransportsAndPresetsAtOnceSeeWholeRequests)
{
    // The panel and a browser change and read the same channel at once:
    // every answer holds the value its own request set.
    // Preset operations alongside, while processing runs on the interrupts.
    std::thread presets([] {
        wsClient client(8080);
        for (int i = 0; i < 10; ++i)
            EXPECT_FALSE(client.ask(i % 2 ? "<r><preset recall=\"40\"/></r>" : "<r><preset store=\"40\"/></r>").empty());
    });
    std::thread browser([] {
        wsClient client(8080);
        for (int i = 0; i < 50; ++i) {
            answerDoc a(client.ask("<r><chan idx=\"1\"><atten dB=\"-3\"/></chan></r>"));
            EXPECT_STREQ(a.first("chan")->FirstChildElement("atten")->Attribute("dB"), "-3.00");
        }
    });
    panelLink link;
    ASSERT_TRUE(link.connectTo(panelSocket()));
    for (int i = 0; i < 50; ++i) {
        std::string answer;
        ASSERT_EQ(link.exchange("<r><chan idx=\"1\"><atten dB=\"-7\"/></chan></r>", answer, answerTimeoutMs),
                  panelLink::result::answered);
        answerDoc a(answer);
        EXPECT_STREQ(a.first("chan")->FirstChildElement("atten")->Attribute("dB"), "-7.00");
    }
    browser.join();
    presets.join();
}

TEST(UnitRestart, SettingsSurviveThroughTheAutosaveSlot)
{
    std::unique_ptr<appProcess> app;
    startApp(app);
    {
        wsClient client(8080);
        // Boot mode 0: the unit comes up with the autosave slot.
        client.ask("<r><global onBoot=\"0\"/></r>");
        client.ask("<r><chan idx=\"2\"><atten dB=\"-11\"/></chan></r>");
        client.ask("<r><preset store=\"3\"/></r>");
        client.ask("<r><chan idx=\"2\"><atten dB=\"-15\"/></chan></r>");
        // Autosaves are at least 5 s apart: the next request after that
        // writes what is pending.
        std::this_thread::sleep_for(5500ms);
        client.ask("<r><global/></r>");
        // A recall changes every channel: the slot must follow it too.
        client.ask("<r><preset recall=\"3\"/></r>");
        std::this_thread::sleep_for(5500ms);
        client.ask("<r><global/></r>");
    }
    stopApp(app);

    startApp(app);
    {
        wsClient client(8080);
        answerDoc a(client.ask("<r><chan idx=\"2\"><atten/></chan></r>"));
        ASSERT_NE(a.first("chan"), nullptr);
        EXPECT_STREQ(a.first("chan")->FirstChildElement("atten")->Attribute("dB"), "-11.00")
            << "the recalled preset came back, not the state before the recall";
    }
    stopApp(app);
}

}
