// Round trips of a meter refresh through the request server against Beast's
// bare echo server, over 1 and over 8 connections: requests per second,
// median and 99th percentile, and the ratios.
//
//   request_bench [requests per connection, default 4000]
#include "echoServer.h"
#include "request/liveContext.h"
#include "websock/wsClient.h"
#include "zelwebsock/zelWebSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Both meters; an element without idx would address nothing.
const std::string request = "<r><mimeCh/><mimeGr idx=\"0\"/></r>";

// Throughput over the whole timed run, and latency percentiles in microseconds taken over all
// connections' round trips together.
struct result {
    double perSecond;
    double p50us;
    double p99us;
};

// Each connection is made and sends one warm-up request before the clock starts. After that, each
// thread drives only its own client and writes only its own sample vector, so the threads need no
// lock.
result measure(unsigned short port, int connections, int perConnection)
{
    std::vector<std::vector<double>> samples(static_cast<size_t>(connections));
    std::vector<std::unique_ptr<wsClient>> clients;
    for (int i = 0; i < connections; ++i) {
        clients.push_back(std::make_unique<wsClient>(port));
        clients.back()->ask(request); // warm-up
    }
    const auto start = clock_type::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i)
        threads.emplace_back([&, i] {
            std::vector<double>& mine = samples[static_cast<size_t>(i)];
            mine.reserve(static_cast<size_t>(perConnection));
            for (int n = 0; n < perConnection; ++n) {
                // Each round trip is timed alone, from just before ask to its return.
                const auto t0 = clock_type::now();
                clients[static_cast<size_t>(i)]->ask(request);
                mine.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Wall time covers thread start-up and the slowest connection, so perSecond is all requests
    // over that span.
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    for (auto& client : clients)
        client->close();

    std::vector<double> all;
    for (const auto& s : samples)
        all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    // Nearest rank by truncation: with 4000 samples, p99 takes index 0.99 × 3999 = 3959.01, that
    // is 3959.
    auto percentile = [&](double p) { return all[static_cast<size_t>(p * static_cast<double>(all.size() - 1))]; };
    return {static_cast<double>(all.size()) / seconds, percentile(0.50), percentile(0.99)};
}

// The request API alone, without the transport, in microseconds per request.
double handlerAlone(requestContext& context)
{
    // Calls the context directly with the same request, reusing one output string; the mean per
    // call leaves out the sockets and the server's mutex.
    const int n = 20000;
    std::string out;
    const auto start = clock_type::now();
    for (int i = 0; i < n; ++i) {
        out.clear();
        context.webRequest(request, out);
    }
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count() / n;
}

void print(const char* name, int connections, const result& r)
{
    std::printf("%-8s %2d conn  %9.0f req/s  p50 %7.1f us  p99 %7.1f us\n", name, connections, r.perSecond, r.p50us,
                r.p99us);
}

} // namespace

int main(int argc, char** argv)
{
    const int perConnection = argc > 1 ? std::atoi(argv[1]) : 4000;

    liveContext live;
    std::mutex requestMutex;
    zelWebSocket server("127.0.0.1", 0,
                        [&](const std::string& message, std::string& reply) {
                            // One lock around every request, so with 8 connections the context
                            // handles them one at a time.
                            std::lock_guard<std::mutex> lock(requestMutex);
                            live.context.webRequest(message, reply);
                        },
                        appServerOptions);
    server.start();
    echoServer echo;

    std::printf("request %s, %d round trips per connection\n", request.c_str(), perConnection);
    std::printf("handled alone: %.1f us per request\n\n", handlerAlone(live.context));
    // For each connection count the request server is measured before the echo server; for
    // example, 20000 against 50000 req/s prints 40 %.
    for (int connections : {1, 8}) {
        result requests = measure(server.port(), connections, perConnection);
        result echoed = measure(echo.port(), connections, perConnection);
        print("requests", connections, requests);
        print("echo", connections, echoed);
        std::printf("ratio    %2d conn  throughput %.0f %% of echo, p99 %.2fx echo\n\n", connections,
                    100.0 * requests.perSecond / echoed.perSecond, requests.p99us / echoed.p99us);
    }
    // Only the request server is stopped here; the echo server stops in its destructor when main
    // returns.
    server.stop();
    return 0;
}
