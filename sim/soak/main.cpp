// zel-soak: a load run against the real zelapp inside the simulated unit.
//
//   zel-soak [--seconds N] [--clients N] -- ZELAPP
//
// Starts ZELAPP, waits for its start-up, then for the given time runs N
// WebSocket clients that poll the meters and change settings, the front
// panel sending requests over the UART, and a client that stores and
// recalls presets. Then it stops ZELAPP with SIGINT and prints what was
// served, the errors, the round trips, the simulator's counters over the run
// and ZELAPP's resident memory idle, after a warm-up and at the end. Exit
// status 0 when ZELAPP came up, answered every request, grew by less than
// 1 MiB after the warm-up and ended cleanly.
#include "panelLink.h"
#include "simulatorStats.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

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

void webClient(int id, const std::atomic<bool>& running, tally& t, bool presets)
{
    namespace net = boost::asio;
    namespace ws = boost::beast::websocket;
    try {
        net::io_context ioc;
        ws::stream<net::ip::tcp::socket> stream(ioc);
        stream.next_layer().connect({net::ip::address_v4::loopback(), 8080});
        stream.handshake("127.0.0.1:8080", "/");
        const std::string ch = std::to_string(id % 8);
        for (long i = 0; running; ++i) {
            std::string request;
            if (presets)
                request = i % 2 ? "<r><preset recall=\"" + std::to_string(90 + i % 10) + "\"/></r>"
                                : "<r><preset store=\"" + std::to_string(90 + i % 10) + "\"/></r>";
            else if (i % 4 == 3)
                request = "<r><chan idx=\"" + ch + "\"><atten dB=\"" + std::to_string(-(i % 20)) + "\"/></chan></r>";
            else
                request = "<r><mimeCh/><mimeGr idx=\"" + ch + "\"/></r>";
            const auto start = clock_type::now();
            stream.write(net::buffer(request));
            boost::beast::flat_buffer buffer;
            stream.read(buffer);
            const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
            const std::string answer = boost::beast::buffers_to_string(buffer.data());
            t.add(ms, wellFormed(answer), "websocket " + request + " -> " + answer.substr(0, 80));
            if (presets)
                std::this_thread::sleep_for(500ms);
        }
        stream.close(ws::close_code::normal);
    } catch (const std::exception& e) {
        t.add(0, false, std::string("websocket client: ") + e.what());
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
    const auto before = readSimulatorStats();
    std::atomic<bool> running{true};
    tally t;
    std::vector<std::thread> load;
    for (int c = 0; c < clients; ++c)
        load.emplace_back(webClient, c, std::cref(running), std::ref(t), false);
    load.emplace_back(webClient, 0, std::cref(running), std::ref(t), true);
    load.emplace_back(panelClient, std::cref(running), std::ref(t));

    // The first connections page in library code and size the sessions'
    // buffers once; growth is judged from the end of that warm-up.
    const int warmUp = std::min(10, seconds / 6);
    std::this_thread::sleep_for(std::chrono::seconds(warmUp));
    const residentMemory warm = resident(app);
    std::this_thread::sleep_for(std::chrono::seconds(seconds - warmUp));
    running = false;
    for (auto& th : load)
        th.join();
    const auto after = readSimulatorStats();
    const residentMemory end = resident(app);

    kill(app, SIGINT);
    int status = 0;
    waitpid(app, &status, 0);
    drain.join();

    std::sort(t.roundTripsMs.begin(), t.roundTripsMs.end());
    auto percentile = [&](double p) {
        return t.roundTripsMs.empty() ? 0.0 : t.roundTripsMs[size_t(p * double(t.roundTripsMs.size() - 1))];
    };
    auto grown = [&](const char* name) { return after.at(name) - before.at(name); };
    std::printf("seconds %d, clients %d + presets + front panel\n", seconds, clients);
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
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::printf("zelapp %s\n", clean ? "ended cleanly" : "did NOT end cleanly");
    const bool bounded = growth < 1024;
    if (!bounded)
        std::printf("zelapp grew by 1 MiB or more under load\n");
    return clean && bounded && t.errors == 0 ? 0 : 1;
}
