// What a reconfiguration of eth0 costs the real-time processing: the unit's
// processing chain (processor, eight learners, the processing thread on the
// interrupt device) runs against the FPGA simulator while DHCP applies run,
// first with designMutex held throughout, as the request API would hold it,
// then with only the settings taken under it. The simulator's counters give
// the cycles missed; both figures are printed and kept in the test's XML.
#include "design/designRecord.h"
#include "fpgaCtrl.h"
#include "network/zelNetworking.h"
#include "simulatorStats.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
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

struct phase {
    long long missed = 0;
    long long cycles = 0;
    double lockedMs = 0;  // longest time designMutex was held by one apply
};

phase measure(int applies, const std::function<double()>& oneApply)
{
    const counters start = freshCounters();
    phase p;
    for (int i = 0; i < applies; ++i)
        p.lockedMs = std::max(p.lockedMs, oneApply());
    const counters end = freshCounters();
    p.missed = end.at("missed") - start.at("missed");
    p.cycles = end.at("cycles") - start.at("cycles");
    return p;
}

double msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST(applyStall, missedCyclesWithAndWithoutDesignMutex)
{
    if (access("/dev/zelint", F_OK) != 0)
        GTEST_SKIP() << "runs inside zel-sandbox --unit only";
    fpgaCtrl controller;
    controller.setup(48000.0);
    controller.startProcessing();
    {
        std::lock_guard lock(designMutex);
        designRecord().networking().setHostname("stalltest");
    }
    constexpr int applies = 3;

    const phase held = measure(applies, [] {
        const auto t = std::chrono::steady_clock::now();
        std::lock_guard lock(designMutex);
        designRecord().networking().apply();
        return msSince(t);
    });
    const phase released = measure(applies, [] {
        const auto t = std::chrono::steady_clock::now();
        networkApply plan;
        {
            std::lock_guard lock(designMutex);
            plan = designRecord().networking().prepareApply();
        }
        const double locked = msSince(t);
        plan.run();
        return locked;
    });
    controller.stopProcessing();

    std::printf("apply with designMutex held:  %d applies, %lld cycles missed (%lld answered), "
                "lock held up to %.1f ms\n",
                applies, held.missed, held.cycles, held.lockedMs);
    std::printf("apply after releasing it:     %d applies, %lld cycles missed (%lld answered), "
                "lock held up to %.3f ms\n",
                applies, released.missed, released.cycles, released.lockedMs);
    RecordProperty("missedWithLockHeld", std::to_string(held.missed));
    RecordProperty("missedAfterRelease", std::to_string(released.missed));
    // Processing ran in both phases; the figures themselves are not asserted
    // (a loaded machine misses cycles of its own).
    EXPECT_GT(held.cycles, 0);
    EXPECT_GT(released.cycles, 0);
}
