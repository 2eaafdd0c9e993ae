// update() runs on the real-time thread: it must not allocate.
#include "learnerFixture.h"
#include "support/allocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LearnAllocation, UpdateAllocatesNothingOnAnyPath)
{
    learnerChannel ch;
    std::vector<float> quiet(testBands, 1e-4f), loud(testBands, 1e-1f);
    ch.cycle(quiet);

    EXPECT_EQ(allocationCounter::count([&] {
                  for (int block = 0; block < 50; ++block)
                      ch.cycle(block % 3 ? quiet : loud);  // observation
                  ch.cycle(quiet, 0.0f);                   // silent
              }),
              0);

    ch.learner->restartLearning();
    ch.learner->setLearn(0.0);
    EXPECT_EQ(allocationCounter::count([&] {
                  ch.cycle(quiet);  // restart while frozen
                  ch.cycle(loud);   // frozen
              }),
              0);
}
