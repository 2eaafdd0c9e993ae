// update() runs on the real-time thread: it must not allocate.
#include "learnerFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

TEST(learnAllocation, updateAllocatesNothingOnAnyPath)
{
    learnerChannel ch;
    std::vector<float> quiet(testBands, 1e-4f), loud(testBands, 1e-1f);
    ch.cycle(quiet);

    counting = true;
    for (int block = 0; block < 50; ++block)
        ch.cycle(block % 3 ? quiet : loud);  // observation
    ch.cycle(quiet, 0.0f);                   // silent
    counting = false;
    ch.learner->restartLearning();
    ch.learner->setLearn(0.0);
    counting = true;
    ch.cycle(quiet);  // restart while frozen
    ch.cycle(loud);   // frozen
    counting = false;

    EXPECT_EQ(allocations.load(), 0);
}
