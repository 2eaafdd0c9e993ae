// zel-soak: a load run against the real zelapp inside the simulated unit.
//
//   zel-soak [--seconds N] [--clients N] -- ZELAPP
//
// Starts ZELAPP, waits for its start-up, then for the given time runs N
// WebSocket clients that poll the meters and change settings, the front
// panel sending requests over the UART, a client that stores and recalls
// presets and now and then downloads and uploads them all, a client that
// changes the web login and logs in with it through nginx, and the cable
// and the DHCP server going away and coming back (eth0 on DHCP). Then it
// stops ZELAPP with SIGINT and prints what was served, the errors, the
// round trips, the leases regained, the simulator's counters over the run
// and ZELAPP's resident memory and open descriptors idle, after a warm-up
// and at the end. Exit status 0 when ZELAPP came up, answered every request,
// regained every lease, grew by less than 1 MiB and by no descriptor after
// the warm-up, and ended cleanly.
#include "panelLink.h"
#include "simulatorStats.h"
#include "unitProbe.h"

#include <base64/base64.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string state() { const char* s = std::getenv("ZEL_SANDBOX_STATE"); return s ? s : "/run/zelsandbox"; }

// Resident memory in KiB: all of it, and the anonymous part (heap, stacks),
// which is where a leak would show; the rest is library code paged in.
struct residentMemory {
    long total = -1;
    long anonymous = -1;
};

residentMemory resident(pid_t pid)
{
    residentMemory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            m.total = std::atol(line.c_str() + 6);
        else if (line.rfind("RssAnon:", 0) == 0)
            m.anonymous = std::atol(line.c_str() + 8);
    }
    return m;
}

int openDescriptors(pid_t pid)
{
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* e = readdir(dir))
        count += e->d_name[0] != '.';
    closedir(dir);
    return count;
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What every load thread adds up.
struct tally {
    std::mutex lock;
    std::vector<double> roundTripsMs;
    long served = 0;
    long errors = 0;
    std::vector<std::string> firstErrors;

    void add(double ms, bool ok, const std::string& what)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (ok) {
            ++served;
            roundTripsMs.push_back(ms);
        } else {
            ++errors;
            if (firstErrors.size() < 5)
                firstErrors.push_back(what);
        }
    }
};

// An answer counts when it is a whole zel8d document (an empty one, as
// preset operations get, is "<zel8d/>").
bool wellFormed(const std::string& answer)
{
    if (answer == "<zel8d/>")
        return true;
    const std::string end = "</zel8d>";
    return answer.rfind("<zel8d>", 0) == 0 && answer.size() >= end.size() &&
           answer.compare(answer.size() - end.size(), end.size(), end) == 0;
}

// One WebSocket connection to zelapp's request port: a request out, its
// answer back, timed and counted.
class requestClient {
public:
    requestClient() : stream(ioc)
    {
        stream.next_layer().connect({boost::asio::ip::address_v4::loopback(), 8080});
        stream.handshake("127.0.0.1:8080", "/");
    }
    ~requestClient()
    {
        boost::system::error_code ignored;
        stream.close(boost::beast::websocket::close_code::normal, ignored);
    }

    // The answer, after counting it in t: served when accepted says so.
    std::string ask(const std::string& request, tally& t, bool (*accepted)(const std::string&) = wellFormed)
    {
        const auto start = clock_type::now();
        stream.write(boost::asio::buffer(request));
        boost::beast::flat_buffer buffer;
        stream.read(buffer);
        const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        std::string answer = boost::beast::buffers_to_string(buffer.data());
        t.add(ms, accepted(answer), "websocket " + request.substr(0, 80) + " -> " + answer.substr(0, 80));
        return answer;
    }

private:
    boost::asio::io_context ioc;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> stream;
};

// A preset operation's answer: whole, and nothing refused.
bool presetDone(const std::string& answer)
{
    return wellFormed(answer) && answer.find("not stored") == std::string::npos;
}

// Sleeps up to d, returning early (false) once the run ends.
bool pause(const std::atomic<bool>& running, clock_type::duration d)
{
    const auto until = clock_type::now() + d;
    while (running && clock_type::now() < until)
        std::this_thread::sleep_for(std::min<clock_type::duration>(100ms, until - clock_type::now()));
    return running;
}

void webClient(int id, const std::atomic<bool>& running, tally& t)
{
    try {
        requestClient client;
        const std::string ch = std::to_string(id % 8);
        for (long i = 0; running; ++i) {
            if (i % 4 == 3)
                client.ask("<r><chan idx=\"" + ch + "\"><atten dB=\"" + std::to_string(-(i % 20)) + "\"/></chan></r>", t);
            else
                client.ask("<r><mimeCh/><mimeGr idx=\"" + ch + "\"/></r>", t);
        }
    } catch (const std::exception& e) {
        t.add(0, false, std::string("websocket client: ") + e.what());
    }
}

// Stores and recalls presets 90 to 99 twice a second; every tenth second
// downloads the whole set and uploads it again.
void presetClient(const std::atomic<bool>& running, tally& t)
{
    try {
        requestClient client;
        for (long i = 0; running; ++i) {
            const std::string n = std::to_string(90 + i % 10);
            client.ask(i % 2 ? "<r><preset recall=\"" + n + "\"/></r>" : "<r><preset store=\"" + n + "\"/></r>", t,
                       presetDone);
            if (i % 20 == 19) {
                client.ask("<r><preset getdump=\"1\"/></r>", t, presetDone);
                const std::string archive = readWhole("/home/root/presetdump.bin");
                const std::string upload = "data:application/gzip;base64," +
                    base64Encode(reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
                client.ask("<r><preset><uploaddump>" + upload + "</uploaddump></preset></r>", t, presetDone);
            }
            pause(running, 500ms);
        }
    } catch (const std::exception& e) {
        t.add(0, false, std::string("preset client: ") + e.what());
    }
}

// Every five seconds a new web login, then the page through nginx with it.
void loginClient(const std::atomic<bool>& running, tally& t)
{
    try {
        requestClient client;
        for (long i = 0; pause(running, 5s); ++i) {
            const std::string user = i % 2 ? "soak" : "admin";
            const std::string password = "pw" + std::to_string(i % 1000);
            client.ask("<r><network><login><username>" + user + "</username><password>" + password +
                           "</password></login></network></r>", t);
            const auto start = clock_type::now();
            const int status = pageStatus(user + ":" + password);
            const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
            t.add(ms, status == 200, "page with the new login: HTTP " + std::to_string(status));
        }
    } catch (const std::exception& e) {
        t.add(0, false, std::string("login client: ") + e.what());
    }
}


void run(const std::string& command)
{
    [[maybe_unused]] const int status = std::system(command.c_str());
}

// nsenter's option for the DHCP server's network namespace.
std::string peerNamespace()
{
    return "--net=/proc/" + std::to_string(std::atoi(readWhole(state() + "/dhcp/peer.pid").c_str())) + "/ns/net";
}

void inPeer(const std::string& command)
{
    run("nsenter " + peerNamespace() + " " + command);
}

struct bounces {
    int made = 0;
    int leasesRegained = 0;
};

// eth0 on DHCP; every 20 s the cable goes out for a second, every other
// time with the DHCP server gone for 10 s. Each time the unit must get a
// lease again within a minute.
void networkBouncer(const std::atomic<bool>& running, tally& t, bounces& b)
{
    try {
        requestClient client;
        client.ask("<r><network on=\"1\"><ip dhcp=\"1\"/></network></r>", t);
        const std::string serverPidFile = state() + "/dhcp/udhcpd.pid";
        for (int i = 0; pause(running, 20s); ++i) {
            const long before = dhcpRequestsSeen();
            std::string restart;
            if (i % 2) {
                const std::string pid = std::to_string(std::atoi(readWhole(serverPidFile).c_str()));
                std::string cmdline = readWhole("/proc/" + pid + "/cmdline");
                std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
                restart = "cd " + state() + "/dhcp && nsenter " + peerNamespace() + " " + cmdline + " >/dev/null 2>&1 &";
                run("kill " + pid);
            }
            inPeer("ip link set dhcppeer down");
            std::this_thread::sleep_for(1s);
            inPeer("ip link set dhcppeer up");
            if (!restart.empty()) {
                std::this_thread::sleep_for(10s);
                run(restart);
            }
            // A bounce the end of the run cuts short is not counted.
            const auto leased = [before] { return dhcpRequestsSeen() > before && !eth0Address().empty(); };
            const auto deadline = clock_type::now() + 60s;
            while (running && clock_type::now() < deadline && !leased())
                std::this_thread::sleep_for(200ms);
            if (leased())
                ++b.leasesRegained;
            if (leased() || running)
                ++b.made;
        }
    } catch (const std::exception& e) {
        t.add(0, false, std::string("network client: ") + e.what());
    }
}

void panelClient(const std::atomic<bool>& running, tally& t)
{
    panelLink link;
    if (!link.connectTo(state() + "/ttyPS1.sock")) {
        t.add(0, false, "front panel: cannot connect");
        return;
    }
    for (long i = 0; running; ++i) {
        const std::string request = i % 3 ? "<r><mimeCh/></r>" : "<r><global/><chan idx=\"0\"><zel/></chan></r>";
        std::string answer;
        const auto start = clock_type::now();
        const auto result = link.exchange(request, answer, 5000);
        const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        t.add(ms, result == panelLink::result::answered && wellFormed(answer), "front panel " + request);
        std::this_thread::sleep_for(20ms);
    }
}

bool waitForLine(FILE* out, const std::string& line, std::chrono::seconds timeout)
{
    const auto deadline = clock_type::now() + timeout;
    char buffer[512];
    while (clock_type::now() < deadline && std::fgets(buffer, sizeof buffer, out)) {
        if (std::strncmp(buffer, line.c_str(), line.size()) == 0)
            return true;
    }
    return false;
}

}

int main(int argc, char** argv)
{
    int seconds = 60;
    int clients = 8;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--clients") && i + 1 < argc)
            clients = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: zel-soak [--seconds N] [--clients N] -- ZELAPP\n");
            return 2;
        }
    }
    if (i + 1 >= argc || seconds <= 0 || clients <= 0) {
        std::fprintf(stderr, "usage: zel-soak [--seconds N] [--clients N] -- ZELAPP\n");
        return 2;
    }

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 1;
    const pid_t app = fork();
    if (app == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execv(argv[i + 1], argv + i + 1);
        _exit(127);
    }
    close(pipeFds[1]);
    FILE* out = fdopen(pipeFds[0], "r");
    if (!waitForLine(out, "ZELApp: Starting NGINX web server.", 120s)) {
        std::fprintf(stderr, "zel-soak: zelapp did not come up\n");
        kill(app, SIGKILL);
        return 1;
    }
    // The rest of zelapp's output is drained so that it never blocks.
    std::thread drain([out] {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out))
            ;
    });

    std::this_thread::sleep_for(2s);
    const residentMemory idle = resident(app);
    const int idleDescriptors = openDescriptors(app);
    const auto before = readSimulatorStats();
    std::atomic<bool> running{true};
    tally t;
    std::vector<std::thread> load;
    for (int c = 0; c < clients; ++c)
        load.emplace_back(webClient, c, std::cref(running), std::ref(t));
    load.emplace_back(presetClient, std::cref(running), std::ref(t));
    load.emplace_back(loginClient, std::cref(running), std::ref(t));
    load.emplace_back(panelClient, std::cref(running), std::ref(t));
    bounces network;
    load.emplace_back(networkBouncer, std::cref(running), std::ref(t), std::ref(network));

    // The first connections page in library code and size the sessions'
    // buffers once; growth is judged from the end of that warm-up.
    const int warmUp = std::min(10, seconds / 6);
    std::this_thread::sleep_for(std::chrono::seconds(warmUp));
    const residentMemory warm = resident(app);
    const int warmDescriptors = openDescriptors(app);
    std::this_thread::sleep_for(std::chrono::seconds(seconds - warmUp));
    running = false;
    for (auto& th : load)
        th.join();
    const auto after = readSimulatorStats();
    const residentMemory end = resident(app);
    const int endDescriptors = openDescriptors(app);

    kill(app, SIGINT);
    int status = 0;
    waitpid(app, &status, 0);
    drain.join();

    std::sort(t.roundTripsMs.begin(), t.roundTripsMs.end());
    auto percentile = [&](double p) {
        return t.roundTripsMs.empty() ? 0.0 : t.roundTripsMs[size_t(p * double(t.roundTripsMs.size() - 1))];
    };
    auto grown = [&](const char* name) { return after.at(name) - before.at(name); };
    std::printf("seconds %d, clients %d + presets + login + front panel + DHCP bounces\n", seconds, clients);
    std::printf("requests served %ld, errors %ld\n", t.served, t.errors);
    for (const auto& e : t.firstErrors)
        std::printf("  error: %s\n", e.c_str());
    std::printf("round trip p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile(0.5), percentile(0.99),
                t.roundTripsMs.empty() ? 0.0 : t.roundTripsMs.back());
    if (before.count("interrupts") && after.count("interrupts"))
        std::printf("interrupts %lld, cycles %lld, missed %lld, simulator overruns %lld\n", grown("interrupts"),
                    grown("cycles"), grown("missed"), grown("overruns"));
    std::printf("zelapp RSS %ld KiB idle, %ld KiB after %d s of load, %ld KiB at end\n", idle.total, warm.total,
                warmUp, end.total);
    const long growth = end.total - warm.total;
    std::printf("zelapp RSS growth under load %+ld KiB (anonymous %+ld KiB), since idle %+ld KiB (anonymous %+ld KiB)\n",
                growth, end.anonymous - warm.anonymous, end.total - idle.total, end.anonymous - idle.anonymous);
    std::printf("zelapp open descriptors %d idle, %d after %d s of load, %d at end\n", idleDescriptors,
                warmDescriptors, warmUp, endDescriptors);
    std::printf("DHCP bounces %d, leases regained %d\n", network.made, network.leasesRegained);
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::printf("zelapp %s\n", clean ? "ended cleanly" : "did NOT end cleanly");
    const bool bounded = growth < 1024;
    if (!bounded)
        std::printf("zelapp grew by 1 MiB or more under load\n");
    // The load's own sessions are closed at the end: no more descriptors
    // than while they were open.
    const bool descriptorsFlat = endDescriptors <= warmDescriptors;
    if (!descriptorsFlat)
        std::printf("zelapp holds more descriptors at the end than under load\n");
    const bool leases = network.leasesRegained == network.made;
    return clean && bounded && descriptorsFlat && leases && t.errors == 0 ? 0 : 1;
}
