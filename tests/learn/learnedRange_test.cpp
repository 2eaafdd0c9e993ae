// Learned statistics from outside are used only if the learner could have
// produced them; otherwise learning starts again, and the outputs stay finite
// either way.
#include "learnerFixture.h"
#include "learn/learnedRange.h"
#include "learn/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<float> flatBlock(float power)
{
    return std::vector<float>(testBands, power);
}

bool allFinite(const std::vector<double>& v)
{
    for (double x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

// Exact float comparison: a NaN field never counts as the same.
bool same(const LearnedStats& a, const LearnedStats& b)
{
    return a.n1Noise == b.n1Noise && a.dNoise == b.dNoise && a.n1Signal == b.n1Signal && a.dSignal == b.dSignal;
}

TEST(LearnedRange, DataTheLearnerCouldNotHaveProducedRestartsLearning)
{
    // Each case puts one record into band 17 among plausible ones, and every resulting set must be
    // rejected.
    const struct {
        const char* what;
        LearnedStats record;
    } cases[] = {
        {"1e30 everywhere", {1e30f, 1e30f, 1e30f, 1e30f}},
        {"huge noise sum", {1e30f, 0.5f, -1.0f, 0.5f}},
        {"huge negative signal sum", {-5.0f, 0.5f, -1e30f, 0.5f}},
        {"noise weight above 9", {-5.0f, 9.5f, -1.0f, 0.5f}},
        {"signal weight below -8", {-5.0f, 0.5f, -1.0f, -8.5f}},
        {"noise sum beyond the log powers", {1000.0f, 0.5f, -1.0f, 0.5f}},
        {"noise mean beyond the log powers", {-200.0f, 0.5f, -1.0f, 0.5f}},
        {"levels beyond the log powers", {2.0f, -0.0099f, 2.0f, -0.0099f}},
        {"not a number", {-5.0f, NAN, -1.0f, 0.5f}},
    };
    for (const auto& c : cases) {
        learnerChannel ch;
        ch.cycle(flatBlock(1e-3f));
        // With learning off, the cycle after setLearnedData should leave the restarted band
        // exactly at initialStats, which the exact comparison needs.
        ch.learner->setLearn(0.0);
        std::vector<LearnedStats> data(testBands, LearnedStats{-4.0f, 0.5f, -1.0f, 0.4f});
        data[17] = c.record;
        EXPECT_FALSE(learnedDataInRange(designCopy(), data)) << c.what;
        ch.learner->setLearnedData(data);
        // The cycle after setLearnedData is where the data is checked and, here, replaced by a
        // restart.
        ch.cycle(flatBlock(1e-3f));
        const std::vector<LearnedStats> now = ch.learner->getLearnedData();
        EXPECT_TRUE(same(now[17], initialStats(designCopy()))) << c.what << ": learning started again";
        EXPECT_TRUE(allFinite(ch.process->scales()) && allFinite(ch.process->weights())) << c.what;
    }
}

// Noise with loud passages that start and stop, so that the smoother's pole
// switches between fast and slow: the statistics overshoot, and every state
// the learner passes through must still count as its own.
TEST(LearnedRange, EveryStateTheLearnerPassesThroughIsInRange)
{
    learnerChannel ch;
    std::mt19937 rng(7);
    std::gamma_distribution<float> noise(2.0f, 1e-4f);
    const zelFilterBank_t design = designCopy();
    for (int block = 0; block < 20000; ++block) {
        // Loud passages fill blocks 150 to 299 of every 450. Between them the level alternates
        // between 1 and 1e-3 every 2000 blocks.
        const bool loud = (block / 150) % 3 == 1;
        const float level = loud ? 1e4f : (block % 4000 < 2000 ? 1.0f : 1e-3f);
        std::vector<float> powers(testBands);
        for (float& p : powers)
            p = level * noise(rng);
        // The last 10 blocks of every 1000 pass 0 as extra.
        ch.cycle(powers, block % 1000 < 990 ? 1.0f : 0.0f);
        if (block % 50 == 0) {
            // Checking every 50 blocks; ASSERT stops the test at the first state out of range.
            ASSERT_TRUE(learnedDataInRange(design, ch.learner->getLearnedData())) << "block " << block;
        }
    }
    const std::vector<LearnedStats> own = ch.learner->getLearnedData();
    // With learning off, the learner's own statistics must come back unchanged after being set and
    // applied.
    ch.learner->setLearn(0.0);
    ch.learner->setLearnedData(own);
    ch.cycle(flatBlock(1e-3f));
    const std::vector<LearnedStats> kept = ch.learner->getLearnedData();
    for (unsigned b = 0; b < testBands; ++b)
        EXPECT_TRUE(same(kept[b], own[b])) << "band " << b;
}

}  // namespace
