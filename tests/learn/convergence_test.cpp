// Behaviour on synthetic input: band powers drawn from the noise model
// (gamma distribution with the band's shape alpha) at a known level, then
// with a louder signal in a third of the blocks in the upper 20 bands.
#include "learnerFixture.h"

#include <boost/math/special_functions/digamma.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr unsigned signalBands = 20;  // groups 3 to 5; alpha >= 3 there

struct generator {
    const zelFilterBank_t design = designCopy();
    std::mt19937 rng;
    explicit generator(unsigned seed) : rng(seed) {}

    // Mean power `noise` in every band, `signal` in bands 0..signalBands-1
    // when it is not 0; as the processor delivers it, before the band
    // normalisation.
    std::vector<float> block(double noise, double signal = 0.0)
    {
        std::vector<float> powers(testBands);
        for (unsigned i = 0; i < testBands; ++i) {
            const double alpha = design.lcoeff[i].alpha;
            const double mean = signal != 0.0 && i < signalBands ? signal : noise;
            std::gamma_distribution<double> power(alpha, mean / alpha);
            powers[i] = static_cast<float>(power(rng) / design.pmix[i].K);
        }
        return powers;
    }

    // Mean ln y of the normalised band power at mean power p.
    double meanLog(unsigned band, double p) const
    {
        const double alpha = design.lcoeff[band].alpha;
        return boost::math::digamma(alpha) + std::log(p / alpha);
    }
};

double classMean(float n1, float d)
{
    return static_cast<double>(n1) / d;
}

}  // namespace

// In the bands with alpha >= 3 the noise class settles on the noise's mean
// log power. It sits slightly below it: the signal class takes the upper
// tail of pure noise, the more so the wider the distribution (smaller alpha).
// The lowest bands (alpha < 1.5) are not checked: there the noise class
// follows the lower tail. Over 40 seeds the error was -0.37..-0.07 nepers
// and group 3's reading 0.9..1.1 dB low.
TEST(LearnConvergence, NoiseClassLearnsTheNoiseLevel)
{
    for (const double noise : {1e-2, 1e-5}) {
        SCOPED_TRACE(testing::Message() << "noise " << noise);
        learnerChannel ch;
        generator gen(5);
        for (int block = 0; block < 4000; ++block)
            ch.cycle(gen.block(noise));
        const std::vector<LearnedStats> stats = ch.learner->getLearnedData();
        double expectedNoise = 0.0;
        for (unsigned i = 0; i < testBands; ++i) {
            const double error = classMean(stats[i].n1Noise, stats[i].dNoise) - gen.meanLog(i, noise);
            if (i < signalBands) {
                EXPECT_LT(error, 0.0) << "band " << i;
                EXPECT_GT(error, -0.45) << "band " << i;
            }
            if (i >= 13 && i < 20)
                expectedNoise += std::exp(gen.meanLog(i, noise));
        }
        // Group 3 (bands 13-19) reads 10 log10 of its summed noise power, -15 dB.
        EXPECT_NEAR(ch.learner->getBandNoiseLevel(3), 10 * std::log10(expectedNoise) - 15.0, 1.5);
    }
}

TEST(LearnConvergence, SignalClassLearnsTheLouderBlocksAndOnlyQuietBandsAreSuppressed)
{
    const double noise = 1e-4, signal = 1e-1;  // 30 dB above
    learnerChannel ch;
    generator gen(9);
    std::bernoulli_distribution loud(0.3);
    for (int block = 0; block < 4000; ++block)
        ch.cycle(gen.block(noise));
    for (int block = 0; block < 4000; ++block)
        ch.cycle(loud(gen.rng) ? gen.block(noise, signal) : gen.block(noise));

    // The noise blocks lie far below the learned signal level, so they adapt
    // the statistics ten times faster than the signal blocks: the signal
    // class keeps a small weight and its mean settles up to 2.5 nepers
    // below the signal's (30 dB = 6.9 nepers above the noise). Bounds from
    // 40 seeds: noise class -0.61..-0.02, separation 4.4..7.2.
    const std::vector<LearnedStats> stats = ch.learner->getLearnedData();
    for (unsigned i = 0; i < signalBands; ++i) {
        SCOPED_TRACE(testing::Message() << "band " << i);
        const double noiseMean = classMean(stats[i].n1Noise, stats[i].dNoise);
        const double signalMean = classMean(stats[i].n1Signal, stats[i].dSignal);
        EXPECT_NEAR(noiseMean, gen.meanLog(i, noise) - 0.3, 0.4);
        EXPECT_GT(signalMean, noiseMean + 4.0);
        EXPECT_LT(signalMean, gen.meanLog(i, signal) + 0.3);
    }
    // Where no signal came, the signal class stays near the noise.
    for (unsigned i = signalBands; i < 27; ++i)
        EXPECT_LT(classMean(stats[i].n1Signal, stats[i].dSignal), gen.meanLog(i, noise) + 1.0) << "band " << i;

    // Noise only: the gains of the groups at noise level close.
    for (int block = 0; block < 200; ++block)
        ch.cycle(gen.block(noise));
    for (int g = 2; g < 6; ++g)
        EXPECT_LT(ch.learner->getBandActivityMedian(g), -6.0) << "group " << g;
    // A signal block opens the groups it reaches and leaves group 2 closed.
    ch.cycle(gen.block(noise, signal));
    for (int g = 3; g < 6; ++g)
        EXPECT_GT(ch.learner->getBandActivityMedian(g), -1.0) << "group " << g;
    EXPECT_LT(ch.learner->getBandActivityMedian(2), -6.0);
}
