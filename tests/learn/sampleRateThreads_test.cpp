// A sample-rate change from a request thread while the processing thread runs
// its cycles: the change resets the learners, which write the scales and
// weights and read the block's measurements the cycle is filling. No data
// race (run under TSan), and the registers end up holding the learners'
// values for the final rate.
#include "support/registerAddresses.h"
#include "support/registerFile.h"
#include "design/designRecord.h"
#include "learn/zelLearn.h"
#include "zelaccel/zelProcess_i.h"
#include "zelaccel/zelProcessor_c.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t channels = 8;
constexpr uint32_t bands = 40;

uint32_t address(uint32_t window, uint32_t band, uint32_t channel)
{
    return window + 4 * (band * channels + channel);
}

TEST(LearnSampleRateThreads, ARateChangeWhileBlocksAreProcessedLeavesConsistentRegisters)
{
    registerFile regs;
    ASSERT_TRUE(regs.ready());
    zelProcessor_c<2> processor(bands, 48000.0, channels, testRegisters::base);
    std::vector<std::shared_ptr<zelLearn_c>> learners;
    for (uint32_t c = 0; c < channels; ++c) {
        learners.push_back(createLearner(bands, processor.get_zelProcess(c)));
        learners[c]->setAtten(-20.0);
        learners[c]->setLearn(1.0);
        for (uint32_t b = 0; b < bands; ++b)
            regs.setFloat(address(testRegisters::bandPowers, b, c), static_cast<float>(c + 1));
        regs.setFloat(address(testRegisters::bandPowers, 61, c), 1.0f);
        regs.setFloat(address(testRegisters::bandLevels, 61, c), 0.5f);
    }
    processor.initialise();

    std::atomic<bool> running{true};
    std::atomic<int> cycles{0};
    std::thread processing([&] {
        while (running) {
            processor.processBlock();
            ++cycles;
        }
    });
    for (int i = 0; i < 40; ++i) {
        // Each change waits for a cycle, so that both run side by side.
        const int seen = cycles;
        while (cycles == seen)
            std::this_thread::yield();
        processor.setSampleRate(i % 2 ? 48000.0 : 44100.0);
    }
    running = false;
    processing.join();

    EXPECT_EQ(processor.getSampleRate(), 48000.0);
    {
        std::lock_guard lock(designMutex);
        EXPECT_EQ(designRecord().learnblocksize, 240u);
    }
    // The next cycle writes what the learners last computed, all finite.
    std::vector<std::vector<double>> scales, weights;
    for (uint32_t c = 0; c < channels; ++c) {
        scales.push_back(processor.get_zelProcess(c)->scales());
        weights.push_back(processor.get_zelProcess(c)->weights());
    }
    processor.processBlock();
    for (uint32_t c = 0; c < channels; ++c) {
        for (uint32_t b = 0; b < bands; ++b) {
            ASSERT_TRUE(std::isfinite(scales[c][b]) && std::isfinite(weights[c][b]));
            EXPECT_EQ(regs.signedWord(address(testRegisters::bandScales, b, c)),
                      std::llround(32.0 * std::sqrt(scales[c][b])));
            EXPECT_EQ(regs.signedWord(address(testRegisters::bandWeights, b, c)),
                      std::llround(131072.0 * weights[c][b]));
        }
    }
    for (uint32_t c = 0; c < channels; ++c)
        processor.get_zelProcess(c)->removeController(learners[c].get());
}

}  // namespace
