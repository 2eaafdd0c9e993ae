// Eight learners behind the processor, as the processing controller sets
// them up: their outputs reach the FPGA's registers at the first load and
// then one cycle after they were computed.
#include "support/registerAddresses.h"
#include "support/registerFile.h"
#include "learn/zelLearn.h"
#include "zelaccel/zelProcess_i.h"
#include "zelaccel/zelProcessor_c.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t channels = 8;
constexpr uint32_t bands = 40;
using testRegisters::bandPowers;
using testRegisters::bandScales;
using testRegisters::bandWeights;

uint32_t address(uint32_t window, uint32_t band, uint32_t channel)
{
    return window + 4 * (band * channels + channel);
}

// The words the processor writes for a channel's current scales and weights.
void expectRegistersHold(const registerFile& regs, const std::vector<std::vector<double>>& scales,
                         const std::vector<std::vector<double>>& weights)
{
    for (uint32_t c = 0; c < channels; ++c) {
        for (uint32_t b = 0; b < bands; ++b) {
            ASSERT_EQ(regs.signedWord(address(bandScales, b, c)), std::llround(32.0 * std::sqrt(scales[c][b])))
                << "channel " << c << " band " << b;
            ASSERT_EQ(regs.signedWord(address(bandWeights, b, c)), std::llround(131072.0 * weights[c][b]))
                << "channel " << c << " band " << b;
        }
    }
}

}  // namespace

TEST(LearnProcessorCycle, LearnerOutputsReachTheRegistersOneCycleLater)
{
    registerFile regs;
    ASSERT_TRUE(regs.ready());
    zelProcessor_c<2> processor(bands, 48000.0, channels, testRegisters::base);
    std::vector<std::shared_ptr<zelLearn_c>> learners;
    for (uint32_t c = 0; c < channels; ++c) {
        learners.push_back(createLearner(bands, processor.get_zelProcess(c)));
        learners[c]->setAtten(-20.0);
        learners[c]->setBias(0.0);
        learners[c]->setLearn(1.0);
    }
    // Louder channels further up, so that every channel learns its own values.
    const auto measure = [&](float scale) {
        for (uint32_t c = 0; c < channels; ++c) {
            for (uint32_t b = 0; b < bands; ++b)
                regs.setFloat(address(bandPowers, b, c), scale * static_cast<float>(c + 1) * (1.0f + 0.01f * b));
            regs.setFloat(address(bandPowers, 61, c), 1.0f);
        }
    };
    const auto outputs = [&](std::vector<std::vector<double>>& scales, std::vector<std::vector<double>>& weights) {
        scales.clear();
        weights.clear();
        for (uint32_t c = 0; c < channels; ++c) {
            scales.push_back(processor.get_zelProcess(c)->scales());
            weights.push_back(processor.get_zelProcess(c)->weights());
        }
    };

    processor.initialise();
    std::vector<std::vector<double>> initialScales, initialWeights;
    outputs(initialScales, initialWeights);
    EXPECT_GT(initialScales[0][0], 0.0) << "reset wrote the first outputs";
    expectRegistersHold(regs, initialScales, initialWeights);

    // The first cycle only carries out the restart that switching learning on
    // requested; the second one learns from its block.
    measure(0.5f);
    processor.processBlock();
    expectRegistersHold(regs, initialScales, initialWeights);
    processor.processBlock();
    std::vector<std::vector<double>> learnedScales, learnedWeights;
    outputs(learnedScales, learnedWeights);
    EXPECT_NE(learnedScales[3], learnedScales[4]);
    EXPECT_NE(learnedScales[3], initialScales[3]);

    measure(0.25f);
    processor.processBlock();
    expectRegistersHold(regs, learnedScales, learnedWeights);

    for (uint32_t c = 0; c < channels; ++c)
        processor.get_zelProcess(c)->removeController(learners[c].get());
}
