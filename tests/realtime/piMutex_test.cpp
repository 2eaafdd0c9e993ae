// The processing thread's lock must inherit priority. The classic inversion,
// set up on one CPU: a low-priority thread holds the lock, a high-priority
// one waits for it, a middle-priority one keeps the CPU busy. Only if the
// holder runs at the waiter's priority does it get the CPU back to let go
// while the middle thread still spins.
#include "realtime/piMutex.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// SCHED_FIFO at the given priority on CPU 0; false without the privilege.
bool becomeRealtimeOnCpu0(int priority)
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(0, &cpus);
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus) == 0 &&
           pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

void waitFor(const std::atomic<bool>& flag)
{
    while (!flag)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

TEST(PiMutex, HolderInheritsTheWaitersPriority)
{
    zel::piMutex lock;
    std::atomic<bool> refused{false}, lowHolds{false}, highWaits{false}, middleSpins{false}, highGotIt{false};
    std::atomic<bool> middleSawIt{false};

    std::thread low([&] {
        if (!becomeRealtimeOnCpu0(10)) {
            refused = true;
            lowHolds = true;
            return;
        }
        std::lock_guard hold(lock);
        lowHolds = true;
        // Blocks in between, so it needs the CPU again to let go.
        waitFor(middleSpins);
    });
    waitFor(lowHolds);
    if (refused) {
        low.join();
        GTEST_SKIP() << "no permission for real-time scheduling";
    }

    std::thread high([&] {
        becomeRealtimeOnCpu0(30);
        highWaits = true;
        std::lock_guard hold(lock);
        highGotIt = true;
    });
    waitFor(highWaits);

    std::thread middle([&] {
        becomeRealtimeOnCpu0(20);
        middleSpins = true;
        // A bound only for the failing case, where nothing else on CPU 0
        // would run again before it.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!highGotIt && std::chrono::steady_clock::now() < giveUp) {
        }
        middleSawIt = highGotIt.load();
    });

    middle.join();
    high.join();
    low.join();
    EXPECT_TRUE(middleSawIt) << "the lock's holder did not run while a middle-priority thread was busy";
}

TEST(PiMutex, LocksAsAMutex)
{
    zel::piMutex lock;
    long count = 0;
    auto add = [&] {
        for (int i = 0; i < 10000; ++i) {
            std::lock_guard hold(lock);
            ++count;
        }
    };
    std::thread a(add), b(add);
    a.join();
    b.join();
    EXPECT_EQ(count, 20000);
    ASSERT_TRUE(lock.try_lock());
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = lock.try_lock(); }).join();
    EXPECT_FALSE(otherGotIt);
    lock.unlock();
}

}  // namespace
