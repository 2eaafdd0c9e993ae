// What a reconfiguration of eth0 costs the real-time processing: the unit's
// processing chain (processor, eight learners, the processing thread on the
// interrupt device) runs against the FPGA simulator while the request API's
// network command switches DHCP off and on, so that every request takes eth0
// down and brings it up again (the DHCP client waits for its lease). The
// handler runs those commands after releasing designMutex, which the
// processing thread takes every cycle: held across them, it missed most
// cycles of the applies. The simulator's counters give the cycles missed.
#include "control/requestMutex.h"
#include "fpgaCtrl.h"
#include "request/requestContext.h"
#include "simulatorStats.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

using counters = std::map<std::string, long long>;

// The counters once the simulator has rewritten them (every second), so that
// everything before the call is in them.
counters freshCounters()
{
    const long long before = readSimulatorStats()["interrupts"];
    for (int i = 0; i < 600 && readSimulatorStats()["interrupts"] == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    return readSimulatorStats();
}

}  // namespace

TEST(NetworkApplyStall, NetworkRequestsLeaveProcessingItsCycles)
{
    fpgaCtrl controller;
    controller.setup(48000.0);
    controller.startProcessing();
    requestContext context;
    const auto ask = [&context](const std::string& request) {
        std::lock_guard lock(requestMutex);
        std::string answer;
        EXPECT_EQ(context.webRequest(request, answer), 0) << request;
        return answer;
    };
    ask("<r><network><hostname>stalltest</hostname></network></r>");

    const counters start = freshCounters();
    constexpr int applies = 4;
    for (int i = 0; i < applies; ++i) {
        const std::string dhcp = i % 2 ? "1" : "0";
        EXPECT_NE(ask("<r><network><ip dhcp=\"" + dhcp + "\"/></network></r>").find("<ip dhcp=\"" + dhcp + "\"/>"),
                  std::string::npos);
    }
    const counters end = freshCounters();
    controller.stopProcessing();

    const auto grown = [&](const char* name) { return end.at(name) - start.at(name); };
    const long long interrupts = grown("interrupts");
    const long long cycles = grown("cycles");
    const long long overruns = grown("overruns");
    std::printf("%d applies: interrupts %lld, cycles %lld, missed %lld, simulator overruns %lld\n", applies,
                interrupts, cycles, grown("missed"), overruns);
    RecordProperty("missed", std::to_string(grown("missed")));
    RecordProperty("overruns", std::to_string(overruns));
    EXPECT_GT(interrupts, 200);
    // As the system test judges processing: each tick the loaded machine
    // made the simulator itself late for excuses one missed cycle; of the
    // rest, 90 % are answered.
    EXPECT_GE((cycles + overruns) * 100, interrupts * 90);
}
