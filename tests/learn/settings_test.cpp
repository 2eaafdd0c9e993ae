// Bias and attenuation: channel-wide values, band groups and their spread
// over the bands.
#include "learn/settings.h"
#include "learn/zelLearn.h"
#include "zelaccel/zelProcess_c.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Test channel of 40 bands with a learner from createLearner. The destructor body runs before
// either member is destroyed, so the learner leaves the process's controllers while both still
// exist.
struct settingsChannel {
    std::shared_ptr<zelProcess_c> process = std::make_shared<zelProcess_c>(40);
    std::shared_ptr<zelLearn_c> learner = createLearner(40, process);
    ~settingsChannel() { process->removeController(learner.get()); }
};

}  // namespace

// The cases bear out the ranges: bias is clamped to -10..10 dB and attenuation to -20..0 dB.
// Example: 12 gives bias 10 and attenuation 0; -30 gives -10 and -20.
TEST(LearnSettings, ChannelValuesAreClampedToTheirRanges)
{
    settingsChannel ch;
    const struct {
        double in, bias, atten;
    } cases[] = {{12.0, 10.0, 0.0}, {-30.0, -10.0, -20.0}, {3.0, 3.0, 0.0}, {-6.5, -6.5, -6.5}, {-10.0, -10.0, -10.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ch.learner->setBias(c.in), c.bias) << c.in;
        EXPECT_EQ(ch.learner->getBias(), c.bias) << c.in;
        EXPECT_EQ(ch.learner->setAtten(c.in), c.atten) << c.in;
        EXPECT_EQ(ch.learner->getAtten(), c.atten) << c.in;
    }
}

// Worked trace: group 0 at 5 with the others at 0 makes the channel bias 5/6. Group 3 at -12 is
// clamped to -10, so the mean is (5 - 10)/6 = -5/6. setBias(9) then moves every group by 9 + 5/6.
// Group 0 becomes 14.83 and reads as 10, group 3 reads -0.17, and the others read 9.83.
TEST(LearnSettings, GroupBiasKeepsTheChannelBiasAtTheMeanOfTheGroups)
{
    settingsChannel ch;
    ch.learner->setBias(0.0);
    EXPECT_DOUBLE_EQ(ch.learner->setBandBias(0, 5.0), 5.0);
    EXPECT_NEAR(ch.learner->getBias(), 5.0 / 6.0, 1e-12);
    EXPECT_NEAR(ch.learner->getBandBias(0), 5.0, 1e-12);
    for (int g = 1; g < 6; ++g)
        EXPECT_NEAR(ch.learner->getBandBias(g), 0.0, 1e-12) << "group " << g;

    // A second group, then a channel-wide change that moves every group.
    EXPECT_NEAR(ch.learner->setBandBias(3, -12.0), -10.0, 1e-12);
    EXPECT_NEAR(ch.learner->getBias(), -5.0 / 6.0, 1e-12);
    ch.learner->setBias(9.0);
    EXPECT_EQ(ch.learner->getBandBias(0), 10.0) << "group value clamped when read";
    EXPECT_NEAR(ch.learner->getBandBias(3), 9.0 - 10.0 + 5.0 / 6.0, 1e-12);
    EXPECT_NEAR(ch.learner->getBandBias(1), 9.0 + 5.0 / 6.0, 1e-12);
}

// The channel value is the deepest group value. In the first case group 2 rises to -6 and the
// channel stays at -20. In the second, -25 is clamped to -20, which pulls the channel down to -20.
// In the third, 5 is clamped to 0.
TEST(LearnSettings, GroupAttenuationKeepsTheChannelValueAtTheDeepestGroup)
{
    struct attenCase {
        double atten;
        int group;
        double value;
        double expectAtten, expectGroup, expectOthers;
    };
    const attenCase cases[] = {
        {-20.0, 2, -6.0, -20.0, -6.0, -20.0},
        {-10.0, 2, -25.0, -20.0, -20.0, -10.0},
        {-10.0, 4, 5.0, -10.0, 0.0, -10.0},
    };
    for (const attenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.atten << ", group " << c.group << " to " << c.value);
        settingsChannel ch;
        ch.learner->setAtten(c.atten);
        EXPECT_EQ(ch.learner->setBandAtten(c.group, c.value), c.expectGroup);
        EXPECT_EQ(ch.learner->getAtten(), c.expectAtten);
        for (int g = 0; g < 6; ++g)
            EXPECT_EQ(ch.learner->getBandAtten(g), g == c.group ? c.expectGroup : c.expectOthers) << "group " << g;
    }

    // Raising every group above the channel value lifts the channel value.
    settingsChannel ch;
    ch.learner->setAtten(-20.0);
    // The groups go to -8, -7, ..., -3. All of them are above -20, so the channel value rises to
    // the deepest of them, -8.
    for (int g = 0; g < 6; ++g)
        ch.learner->setBandAtten(g, -8.0 + g);
    EXPECT_EQ(ch.learner->getAtten(), -8.0);
    for (int g = 0; g < 6; ++g)
        EXPECT_EQ(ch.learner->getBandAtten(g), -8.0 + g) << "group " << g;
}

TEST(LearnSettings, SpreadingIsFlatForEqualGroupsAndLinearBetweenGroups)
{
    std::vector<float> bands(40);
    // An empty group list leaves every band at the channel value.
    spreadGroups(-7.3, {}, attenMin, attenMax, bands);
    for (std::size_t i = 0; i < bands.size(); ++i)
        EXPECT_EQ(bands[i], -7.3f) << "band " << i;

    // Groups 0..5 at 0, 1, ..., 5 dB (group 0 the lowest frequencies, band 39).
    spreadGroups(0.0, {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}, biasMin, biasMax, bands);
    EXPECT_EQ(bands[39], 0.0f);
    EXPECT_EQ(bands[0], 5.0f);
    for (std::size_t i = 1; i < bands.size(); ++i)
        EXPECT_GE(bands[i - 1], bands[i]) << "band " << i;
    // Position 20 (band 19) lies at l = 3.575 between groups 2 and 3.
    EXPECT_NEAR(bands[19], 2.575f, 1e-6f);

    // Offsets that push a group out of range are clamped before spreading.
    spreadGroups(5.0, {9.0, 0.0, 0.0, 0.0, 0.0, 0.0}, biasMin, biasMax, bands);
    // Group 0 at 5 + 9 = 14 is clamped to 10 before spreading, so band 39 reads 10 rather than 14.
    EXPECT_EQ(bands[39], 10.0f);
}
