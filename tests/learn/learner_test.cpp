// The learner as the processor and the request handlers drive it.
#include "learnerFixture.h"

#include "learn/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const LearnedStats marker = {-0.8f, 0.3f, -0.2f, 0.2f};

std::vector<float> flatBlock(float power)
{
    return std::vector<float>(testBands, power);
}

bool isInitial(const std::vector<LearnedStats>& stats, const zelFilterBank_t& d)
{
    for (const LearnedStats& s : stats) {
        if (s.n1Noise != d.initn1[0] || s.dNoise != d.initd[0] || s.n1Signal != d.initn1[1] || s.dSignal != d.initd[1])
            return false;
    }
    return true;
}

bool isMarker(const std::vector<LearnedStats>& stats)
{
    for (const LearnedStats& s : stats) {
        if (s.n1Noise != marker.n1Noise || s.dNoise != marker.dNoise || s.n1Signal != marker.n1Signal ||
            s.dSignal != marker.dSignal)
            return false;
    }
    return true;
}

}  // namespace

TEST(Learner, ResetStartsFromTheInitialStatisticsAndWritesOutputsAtOnce)
{
    learnerChannel ch;
    const zelFilterBank_t d = designCopy();
    EXPECT_TRUE(isInitial(ch.learner->getLearnedData(), d));
    for (unsigned i = 0; i < testBands; ++i) {
        EXPECT_GT(ch.process->getScale(i), 0.0) << "band " << i;
        EXPECT_GT(ch.process->getWeight(i), 0.0) << "band " << i;
        EXPECT_LT(ch.process->getWeight(i), 1.0) << "band " << i;
    }
}

TEST(Learner, CreateLearnerRegistersOnceAndForwardsTheChannelSwitch)
{
    learnerChannel ch;
    ch.process->addController(ch.learner);
    ASSERT_EQ(ch.process->getControllers().size(), 1u);
    EXPECT_EQ(ch.process->getControllers().begin()->get(), ch.learner.get());

    EXPECT_EQ(ch.learner->setOn(0.5), 0.5);
    EXPECT_EQ(ch.process->getOn(), 0.5);
    EXPECT_EQ(ch.learner->getDspActive(), 1.0);
    EXPECT_EQ(ch.learner->setOn(0.0), 0.0);
    EXPECT_EQ(ch.learner->getDspActive(), 0.0);
}

// The controller's setLearn(1.0) at start-up requests a restart, so the
// first cycle starts from the initial statistics whatever was loaded.
TEST(Learner, FirstUpdateStartsFromTheInitialStatistics)
{
    learnerChannel ch;
    ch.learner->setLearnedData(std::vector<LearnedStats>(testBands, marker));
    ch.cycle(flatBlock(1e-3f));
    EXPECT_TRUE(isInitial(ch.learner->getLearnedData(), designCopy()));
}

TEST(Learner, SwitchingLearningToExactlyOneRestarts)
{
    struct transition {
        double from, to;
        bool restarts;
    };
    const transition cases[] = {
        {0.0, 1.0, true}, {1.0, 1.0, false}, {0.0, 0.7, false}, {0.7, 1.0, true},
        {1.0, 0.0, false}, {0.0, 2.5, true}, {1.0, 7.0, false},
    };
    for (const transition& t : cases) {
        SCOPED_TRACE(testing::Message() << t.from << " -> " << t.to);
        learnerChannel ch;
        ch.cycle(flatBlock(1e-3f));  // the start-up restart
        ch.learner->setLearn(t.from);
        ch.learner->setLearnedData(std::vector<LearnedStats>(testBands, marker));
        ch.learner->setLearn(t.to);
        EXPECT_EQ(ch.learner->getLearn(), std::min(t.to, 1.0));
        ch.cycle(flatBlock(1e-3f));
        EXPECT_EQ(isInitial(ch.learner->getLearnedData(), designCopy()), t.restarts);
    }
}

TEST(Learner, FrozenLearningKeepsItsStatisticsButFollowsTheSettings)
{
    learnerChannel ch;
    ch.cycle(flatBlock(1e-3f));
    ch.learner->setLearnedData(std::vector<LearnedStats>(testBands, marker));
    ch.learner->setLearn(0.0);
    ch.cycle(flatBlock(1e-3f));
    const std::vector<double> scalesBefore = ch.process->scales();
    const std::vector<double> weightsBefore = ch.process->weights();
    const double noiseBefore = ch.learner->getNoiseLevel();
    const double groupNoiseBefore = ch.learner->getBandNoiseLevel(2);

    ch.learner->setBandBias(0, 6.0);
    ch.learner->setBandAtten(5, -10.0);
    EXPECT_EQ(ch.process->scales(), scalesBefore) << "settings reach the process only through update";
    ch.cycle(flatBlock(1e-1f));

    EXPECT_TRUE(isMarker(ch.learner->getLearnedData()));
    // Group 0 is now at 6 dB (the channel bias moved to 1 dB, the others stay
    // at 0): the lowest band's threshold rises by 6 dB, the bias curve falls
    // to 0 between groups 0 and 1, the middle bands keep theirs.
    EXPECT_NEAR(ch.process->getScale(39) / scalesBefore[39], std::pow(10.0, -0.6), 1e-5);
    EXPECT_LT(ch.process->getScale(30), scalesBefore[30]);
    EXPECT_GT(ch.process->getScale(30), ch.process->getScale(39) / scalesBefore[39] * scalesBefore[30]);
    EXPECT_EQ(ch.process->getScale(20), scalesBefore[20]);
    // Group 5 (bands 0-5) is attenuated less deeply.
    EXPECT_LT(ch.process->getWeight(0), weightsBefore[0]);
    // The noise readings carry the channel bias (1 dB) and, per group, the group's bias.
    EXPECT_NEAR(ch.learner->getNoiseLevel() - noiseBefore, 1.0, 1e-9);
    EXPECT_NEAR(ch.learner->getBandNoiseLevel(2) - groupNoiseBefore, ch.learner->getBandBias(2), 1e-9);
}

TEST(Learner, RestartWhileFrozenStillResets)
{
    learnerChannel ch;
    ch.cycle(flatBlock(1e-3f));
    ch.learner->setLearn(0.0);
    ch.learner->setLearnedData(std::vector<LearnedStats>(testBands, marker));
    ch.learner->restartLearning();
    ch.cycle(flatBlock(1e-3f));
    EXPECT_TRUE(isInitial(ch.learner->getLearnedData(), designCopy()));
    ch.cycle(flatBlock(1e-3f));
    EXPECT_TRUE(isInitial(ch.learner->getLearnedData(), designCopy())) << "frozen after the restart";
}

// Silent input decays the statistics while their weight exceeds 1/11,
// then holds them.
TEST(Learner, SilentBlocksDecayTheStatisticsDownToTheSilenceWeight)
{
    learnerChannel ch;
    const zelFilterBank_t d = designCopy();
    ch.cycle(flatBlock(1e-3f));
    ch.learner->setLearnedData(std::vector<LearnedStats>(testBands, marker));
    std::vector<float> lastWeight(testBands, marker.dNoise + marker.dSignal);
    int holding = 0;
    for (int block = 0; block < 20000 && holding < 50; ++block) {
        ch.cycle(flatBlock(1e-3f), block % 2 ? 0.0f : 1e-9f);
        const std::vector<LearnedStats>& stats = ch.learner->getLearnedData();
        bool allHeld = true;
        for (unsigned i = 0; i < testBands; ++i) {
            const float weight = stats[i].dNoise + stats[i].dSignal;
            if (lastWeight[i] > d.maxprobsilence1) {
                ASSERT_LT(weight, lastWeight[i]) << "band " << i << " block " << block;
                allHeld = false;
            } else {
                ASSERT_EQ(weight, lastWeight[i]) << "band " << i << " block " << block;
            }
            // The class means hold, up to the float rounding the slow smoother amplifies.
            ASSERT_NEAR(stats[i].n1Noise / stats[i].dNoise, marker.n1Noise / marker.dNoise, 0.05f);
            lastWeight[i] = weight;
        }
        holding = allHeld ? holding + 1 : 0;
    }
    EXPECT_EQ(holding, 50) << "every band reached the silence weight";
}

TEST(Learner, LevelPeakRisesAtOnceAndFallsHalfADecibelPerBlock)
{
    learnerChannel ch;
    ch.cycle(flatBlock(1e-3f), 1.0f, 1e3f);  // +10 dB
    const double loud = ch.learner->getLevelPeak();
    EXPECT_NEAR(loud, 10.0, 1e-3);
    for (int block = 1; block <= 99; ++block) {
        ch.cycle(flatBlock(1e-3f), 1.0f, 1e-2f);  // -40 dB
        ASSERT_EQ(ch.learner->getLevelPeak(), loud - 0.5 * block);
    }
    ch.cycle(flatBlock(1e-3f), 1.0f, 1e-2f);
    const double quiet = ch.learner->getLevelPeak();
    EXPECT_NEAR(quiet, -40.0, 1e-3);
    ch.cycle(flatBlock(1e-3f), 1.0f, 1e-2f);
    EXPECT_EQ(ch.learner->getLevelPeak(), quiet);
    ch.cycle(flatBlock(1e-3f), 1.0f, 1e-1f);
    EXPECT_NEAR(ch.learner->getLevelPeak(), -30.0, 1e-3);
}

TEST(Learner, GroupLevelPeakFollowsTheLoudestBandOfTheGroup)
{
    learnerChannel ch;
    const zelFilterBank_t d = designCopy();
    std::vector<float>& levels = ch.process->levels();
    levels.assign(testBands, 0.0f);
    levels[3] = static_cast<float>(1e3 / d.pmix[3].K);  // group 5 at +10 dB
    levels[4] = static_cast<float>(1e2 / d.pmix[4].K);
    ch.learner->update();
    EXPECT_NEAR(ch.learner->getBandLevelPeak(5), 10.0, 1e-3);
    EXPECT_LT(ch.learner->getBandLevelPeak(4), -0.5) << "other groups only fall";
    levels.assign(testBands, 0.0f);
    ch.learner->update();
    EXPECT_NEAR(ch.learner->getBandLevelPeak(5), 9.5, 1e-3);
}

// Modelled band gains: 1 (0 dB) while the band is above its threshold;
// below it the gain closes gradually and reopens at once.
TEST(Learner, ActivityIsZeroAboveTheThresholdAndClosesGraduallyBelowIt)
{
    learnerChannel ch;
    ch.learner->setLearn(0.0);
    for (int block = 0; block < 10; ++block)
        ch.cycle(flatBlock(1e3f));
    EXPECT_EQ(ch.learner->getActivityMin(), 0.0);
    EXPECT_EQ(ch.learner->getActivityMedian(), 0.0);
    for (int g = 0; g < 6; ++g)
        EXPECT_EQ(ch.learner->getBandActivityMin(g), 0.0) << "group " << g;

    ch.cycle(flatBlock(0.0f));
    const double afterOne = ch.learner->getActivityMin();
    for (int block = 0; block < 100; ++block)
        ch.cycle(flatBlock(0.0f));
    const double afterMany = ch.learner->getActivityMin();
    EXPECT_LT(afterOne, 0.0);
    EXPECT_LT(afterMany, afterOne - 10.0);
    EXPECT_LE(ch.learner->getActivityMin(), ch.learner->getActivityMedian());

    ch.cycle(flatBlock(1e3f));
    EXPECT_EQ(ch.learner->getActivityMin(), 0.0);
}

// The learner's arithmetic is fixed to the bit, single and double precision
// steps alike, so x86 and the Cortex-A9 compute the same values. Inputs are
// exact binary fractions from an integer generator. The expected bit
// patterns are not an independent truth: they were recorded from the
// learner on amd64 after 300 blocks, and the same test in the armhf build
// under qemu-arm (CI's cross stage) checks that ARM computes them to the
// bit. A deliberate change to the learner's arithmetic re-records them;
// whether the values are right is the business of the steps' tests (the
// model in double precision with Boost.Math), the convergence tests and the
// settings tests, whose expectations come from outside the learner.
TEST(Learner, OutputsAfterFixedBlocksAreBitExact)
{
    learnerChannel ch;
    uint32_t state = 2463534242u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) * 0x1p-24f;
    };
    std::vector<float> powers(testBands);
    for (int block = 0; block < 300; ++block) {
        const float level = block % 5 == 2 ? 0x1p-3f : 0x1p-13f;
        for (float& p : powers) {
            const float u = next();
            p = level * (u * u + 0x1p-8f);
        }
        for (unsigned i = 0; i < testBands; ++i)
            ch.process->levels()[i] = level * static_cast<float>((block + 3 * i) % 16 + 1) * 0x1p-4f;
        ch.learner->setBandBias(block % 6, static_cast<double>(block % 7) - 3.0);
        ch.cycle(powers, block % 50 == 49 ? 0.0f : 1.0f, block % 5 == 2 ? 0.25f : 0x1p-9f);
    }
    struct expectedBand {
        unsigned band;
        uint32_t scale, weight, n1Noise, dNoise, n1Signal, dSignal;
    };
    const expectedBand expected[] = {
        {0, 0x46740374, 0x3e8a63d2, 0xc113294f, 0x3f1f450f, 0xbfdb22e5, 0x3e4d528f},
        {13, 0x4661e262, 0x3e86e74c, 0xc101c903, 0x3f0bb0d5, 0xc0001c3d, 0x3e6682d2},
        {27, 0x46b2b0e1, 0x3e6e2ebc, 0xc03a1fb2, 0x3e5b75c3, 0xbeb25fed, 0x3d4d76a7},
        {39, 0x460a2cb5, 0x3e6d8dc8, 0xbedea8f6, 0x3d3b9062, 0xbdb99d84, 0x3cc2c1f0},
    };
    const std::vector<LearnedStats>& stats = ch.learner->getLearnedData();
    for (const expectedBand& e : expected) {
        const LearnedStats& s = stats[e.band];
        const expectedBand actual = {e.band,
                                     bitsOf(static_cast<float>(ch.process->getScale(e.band))),
                                     bitsOf(static_cast<float>(ch.process->getWeight(e.band))),
                                     bitsOf(s.n1Noise),
                                     bitsOf(s.dNoise),
                                     bitsOf(s.n1Signal),
                                     bitsOf(s.dSignal)};
        EXPECT_EQ(actual.scale, e.scale) << "band " << e.band;
        EXPECT_EQ(actual.weight, e.weight) << "band " << e.band;
        EXPECT_EQ(actual.n1Noise, e.n1Noise) << "band " << e.band;
        EXPECT_EQ(actual.dNoise, e.dNoise) << "band " << e.band;
        EXPECT_EQ(actual.n1Signal, e.n1Signal) << "band " << e.band;
        EXPECT_EQ(actual.dSignal, e.dSignal) << "band " << e.band;
    }

    // The readings: libm's log10 and exp2f, the fast logarithm, the gain
    // model's minima and medians, the peak holds. The activity values (the
    // gain model's) changed when the model began comparing the power the
    // FPGA compares (the normalised power divided by K as a float), not the
    // normalised power, with the scales, which hold K already; the level
    // values did not.
    zelLearn_i& l = *ch.learner;
    const uint64_t channelReadings[] = {0xbfe8fde46e3a1e20, 0xbfd3ec45668bbc5a, 0xc04b6a4740000000,
                                        0xc03b0545c0000000};
    EXPECT_EQ(bitsOf(l.getActivityMin()), channelReadings[0]);
    EXPECT_EQ(bitsOf(l.getActivityMedian()), channelReadings[1]);
    EXPECT_EQ(bitsOf(l.getNoiseLevel()), channelReadings[2]);
    EXPECT_EQ(bitsOf(l.getLevelPeak()), channelReadings[3]);
    const uint64_t groupReadings[6][4] = {
        {0xbfe6ecd9eed336c0, 0xbfded714cdc59715, 0xc04a7eeae0000000, 0xc029e80b00000000},
        {0xbfd92a9c152f5f68, 0x0000000000000000, 0xc04e9304c0000000, 0xc03863eea0000000},
        {0xbfe893b748b66c52, 0xbfc0f92a57747ba6, 0xc050e15bc0000000, 0xc03f77efc0000000},
        {0xbfe8fde46e3a1e20, 0xbfd787c8cc129eee, 0xc0518deb80000000, 0xc040dcc580000000},
        {0xbfe381ddb656b738, 0xbfe16010aa0617f9, 0xc051db6af0000000, 0xc0424de180000000},
        {0xbfe06d6264b383d2, 0xbfc989d3615dc7ba, 0xc051a05040000000, 0xc041d9b440000000},
    };
    for (int g = 0; g < 6; ++g) {
        EXPECT_EQ(bitsOf(l.getBandActivityMin(g)), groupReadings[g][0]) << "group " << g;
        EXPECT_EQ(bitsOf(l.getBandActivityMedian(g)), groupReadings[g][1]) << "group " << g;
        EXPECT_EQ(bitsOf(l.getBandNoiseLevel(g)), groupReadings[g][2]) << "group " << g;
        EXPECT_EQ(bitsOf(l.getBandLevelPeak(g)), groupReadings[g][3]) << "group " << g;
    }
}
