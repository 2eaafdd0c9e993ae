// The learner's per-band steps on their own, against the model they compute.
#include "learn/levels.h"
#include "learn/output.h"
#include "learn/posterior.h"
#include "learn/statistics.h"

#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Band count shared by the design and every per-band vector below.
constexpr std::size_t nb = 40;

// The design is built once as a function-local static at 48 kHz with two more biquads than bands.
// Every test reads it and none changes it.
const zelFilterBank_t& design48k()
{
    static const zelFilterBank_t design = [] {
        zelFilterBank_t d;
        d.numBiquads = nb + 2;
        d.computeDesign(48000.0);
        return d;
    }();
    return design;
}

// The same posterior in double precision with the mathematics library and
// Boost.Math.
double referenceProbSignal(const zelLearnCoeff_t& c, double y, double logNoise, double logSignal)
{
    const double a = c.alpha, b = c.beta;
    const double thetaN = logNoise - boost::math::digamma(a);
    const double sigmaN = std::exp(thetaN);
    const double llNoise = -(std::lgamma(a) + a * thetaN) - y / sigmaN;
    const double thetaS = logSignal + boost::math::digamma(b) - boost::math::digamma(a);
    const double sigmaS = std::exp(thetaS);
    const double ratio =
        std::log(boost::math::gamma_p(a + b, (y + sigmaS) / sigmaN) / boost::math::gamma_p(b, sigmaS / sigmaN));
    const double llSignal = std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) - a * thetaS + ratio -
                            (a + b) * std::log1p(y / sigmaS);
    // The log-likelihood ratio is clamped to ±15, so the probability stays between about 3.1e-7
    // and 1 - 3.1e-7 and never reaches certainty. The extreme-block test relies on this.
    const double lambda = std::min(15.0, std::max(-15.0, llSignal - llNoise));
    return 1.0 / (1.0 + std::exp(-lambda));
}

// Holds one CGammaFunction per band for alpha + beta and one for beta, taken from the design's
// lcoeff. posteriorStep takes these as its first two inputs.
struct gammaObjects {
    std::vector<CGammaFunction> alphaBeta, beta;
    gammaObjects()
    {
        for (const zelLearnCoeff_t& c : design48k().lcoeff) {
            alphaBeta.emplace_back(c.alpha + c.beta, 2.384185791015625e-07f);
            beta.emplace_back(c.beta, 2.384185791015625e-07f);
        }
    }
};

// The quadratic the level estimate minimises, for one band.
double levelObjective(const zelFilterBank_t& d, std::size_t i, const LearnedStats& s, double muN, double muS)
{
    // The weight of the prior-noise term grows as the learned weight shrinks. Example: dNoise =
    // dSignal = 0.5 gives h = 0, while a total of 0.04 gives h = 0.96 times expectednoiseprob.
    const double h = (1.0 - (s.dSignal + s.dNoise)) * d.expectednoiseprob;
    const auto sq = [](double v) { return v * v; };
    // There are four squared terms: the distance to the learned noise mean, the distance to the
    // learned signal mean, the SNR's distance from its prior, and the noise level's distance from
    // its prior. Each term is weighted as in levelsStep's model.
    return s.dNoise * sq(muN - s.n1Noise / s.dNoise) + s.dSignal * sq(muS - s.n1Signal / s.dSignal) +
           d.expectedsnrprob * sq(muS - muN - d.logexpectedsnr[i]) + h * sq(muN - d.logexpectednoise[i]);
}

}  // namespace

TEST(LearnPosterior, AgreesWithTheModelInDoublePrecision)
{
    const zelFilterBank_t& d = design48k();
    gammaObjects gamma;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> logPower(-16.0, 2.0), level(-14.0, -2.0), snr(0.0, 6.9);
    double worst = 0.0;
    // Each of the 200 random blocks draws log power in -16..2, a noise level in -14..-2 and an SNR
    // of 0..6.9 nepers above it. The test tracks the largest absolute deviation over all bands.
    for (int block = 0; block < 200; ++block) {
        std::vector<float> y(nb), logNoise(nb), logSignal(nb), probNoise(nb), probSignal(nb);
        for (std::size_t i = 0; i < nb; ++i) {
            y[i] = static_cast<float>(std::exp(logPower(rng)));
            logNoise[i] = static_cast<float>(level(rng));
            logSignal[i] = logNoise[i] + static_cast<float>(snr(rng));
        }
        posteriorStep(d, {gamma.alphaBeta, gamma.beta, y, logNoise, logSignal, probNoise, probSignal});
        for (std::size_t i = 0; i < nb; ++i) {
            const double expected = referenceProbSignal(d.lcoeff[i], y[i], logNoise[i], logSignal[i]);
            worst = std::max(worst, std::fabs(probSignal[i] - expected));
            // The two class probabilities must sum to exactly 1 in float.
            ASSERT_EQ(probNoise[i], 1.0f - probSignal[i]);
        }
    }
    // The fast logarithm and exponential carry about 1e-6 relative error.
    EXPECT_LT(worst, 1e-4);
}

TEST(LearnPosterior, ExtremeBlocksNeverGiveCertainty)
{
    const zelFilterBank_t& d = design48k();
    gammaObjects gamma;
    // The powers are zero, tiny and huge against fixed levels. Neither probability may underflow
    // to 0 in float.
    for (const float power : {0.0f, 1e-30f, 1e10f}) {
        std::vector<float> y(nb, power), logNoise(nb, -9.2f), logSignal(nb, -6.9f), probNoise(nb), probSignal(nb);
        posteriorStep(d, {gamma.alphaBeta, gamma.beta, y, logNoise, logSignal, probNoise, probSignal});
        for (std::size_t i = 0; i < nb; ++i) {
            EXPECT_GT(probNoise[i], 0.0f) << "band " << i << " power " << power;
            EXPECT_GT(probSignal[i], 0.0f) << "band " << i << " power " << power;
        }
    }
}

TEST(LearnLevels, InitialStatisticsPutTheSnrBetweenItsPriorAndTenfold)
{
    const zelFilterBank_t& d = design48k();
    // Every band starts from initialStats, so the estimate here rests only on the design's initial
    // values and priors.
    std::vector<LearnedStats> stats(nb, initialStats(d));
    std::vector<float> logNoise(nb), logSignal(nb);
    levelsStep(d, {stats, logNoise, logSignal});
    for (std::size_t i = 0; i < nb; ++i) {
        EXPECT_GE(logSignal[i] - logNoise[i], d.logexpectedsnr[i]) << "band " << i;
        EXPECT_LE(logSignal[i] - logNoise[i], std::log(10.0f)) << "band " << i;
    }
}

// The estimate is the minimiser of the weighted quadratic; where the learned
// SNR leaves minlogsnr..maxlogsnr it is the minimiser on the violated bound.
TEST(LearnLevels, MinimiseTheQuadraticWithinTheSnrBounds)
{
    const zelFilterBank_t& d = design48k();
    struct bandCase {
        float meanNoise, meanSignal, weight;
        int bound;  // -1 lower, 0 none, +1 upper
    };
    // Each case gives the noise mean, the signal mean, one weight for both classes, and the SNR
    // bound the estimate should land on. Example: noise -9 against signal 0 is a 9-neper SNR and
    // lands on the upper bound, while signal below noise lands on the lower bound.
    const bandCase cases[] = {
        {-9.0f, -6.0f, 0.5f, 0},   {-9.0f, 0.0f, 0.5f, +1},  {-9.0f, -12.0f, 0.5f, -1},
        {-4.0f, -3.9f, 0.02f, 0},  {-20.0f, -1.0f, 0.9f, +1}, {-5.0f, -5.5f, 0.9f, -1},
    };
    for (std::size_t band : {0u, 20u, 39u}) {
        for (const bandCase& bc : cases) {
            // Each sum is mean times weight, so n1/d gives back the case's mean.
            const LearnedStats s = {bc.meanNoise * bc.weight, bc.weight, bc.meanSignal * bc.weight, bc.weight};
            std::vector<LearnedStats> stats(nb, s);
            std::vector<float> logNoise(nb), logSignal(nb);
            levelsStep(d, {stats, logNoise, logSignal});
            const float muN = logNoise[band];
            const float muS = logSignal[band];
            const float snr = muS - muN;
            SCOPED_TRACE(testing::Message() << "band " << band << " noise " << bc.meanNoise << " signal "
                                            << bc.meanSignal);
            // On the bound to within a few units in the last place of the levels.
            const float larger = std::max(std::fabs(muN), std::fabs(muS));
            // The tolerance is four float spacings at the larger of the two levels. The SNR is a
            // difference of levels, so its rounding scales with them.
            const float ulps = 4 * (std::nextafter(larger, 2 * larger) - larger);
            if (bc.bound > 0)
                EXPECT_NEAR(snr, d.maxlogsnr, ulps);
            else if (bc.bound < 0)
                EXPECT_NEAR(snr, d.minlogsnr, ulps);
            else {
                EXPECT_GT(snr, d.minlogsnr);
                EXPECT_LT(snr, d.maxlogsnr);
            }
            // No better point nearby: along both axes when free, along the bound otherwise.
            const double best = levelObjective(d, band, s, muN, muS);
            for (const double step : {-1e-2, 1e-2}) {
                EXPECT_GE(levelObjective(d, band, s, muN + step, muS + step), best * (1 - 1e-5));
                if (bc.bound == 0) {
                    EXPECT_GE(levelObjective(d, band, s, muN + step, muS), best * (1 - 1e-5));
                    EXPECT_GE(levelObjective(d, band, s, muN, muS + step), best * (1 - 1e-5));
                }
            }
        }
    }
}

TEST(LearnOutput, SnrTermIsZeroAt15dBAndSaturatesAt21dB)
{
    const zelFilterBank_t& d = design48k();
    const auto thresholdAt = [&](double snrDb, float bias) {
        // The noise level is 0 and the signal level is the SNR in dB divided by 10/ln 10, the
        // natural log of the power ratio. The thresholds therefore depend on the SNR, the bias and
        // the design's per-band coefficients.
        std::vector<float> logNoise(nb, 0.0f), logSignal(nb, static_cast<float>(snrDb / 4.3429448190325175)),
            bandBias(nb, bias), logThreshold(nb);
        suppressionThresholds(d, {logNoise, logSignal, bandBias, {}, logThreshold, {}, {}});
        return logThreshold;
    };
    const std::vector<float> at15 = thresholdAt(15.0, 0.0f);
    const std::vector<float> at21 = thresholdAt(21.0, 0.0f);
    const std::vector<float> at40 = thresholdAt(40.0, 0.0f);
    const std::vector<float> at9 = thresholdAt(9.0, 0.0f);
    const std::vector<float> biased = thresholdAt(15.0, 3.0f);
    for (std::size_t i = 0; i < nb; ++i) {
        // With logNoise at 0, the reference noise term for each band comes from the design's
        // coefficients alone.
        const float meanNoise = d.lcoeff[i].logalpha - d.lcoeff[i].digammaalpha;
        // This is 0.1 ln 10, about 0.2303. Example: at 15 dB the threshold sits 14 of these above
        // meanNoise, and a 3 dB bias adds 3 more.
        const float tenthDb = 0.1f * 2.3025851f;
        EXPECT_NEAR(at15[i], meanNoise + 14.0f * tenthDb, 1e-5f) << "band " << i;
        EXPECT_NEAR(at21[i], meanNoise + 16.0f * tenthDb, 1e-5f) << "band " << i;
        EXPECT_EQ(at40[i], at21[i]) << "band " << i;
        EXPECT_NEAR(at9[i], meanNoise + 12.0f * tenthDb, 1e-5f) << "band " << i;
        EXPECT_NEAR(biased[i], at15[i] + 3.0f * tenthDb, 1e-5f) << "band " << i;
    }
}

TEST(LearnOutput, AttenuationLimitsTheWeights)
{
    const zelFilterBank_t& d = design48k();
    std::vector<float> logThreshold(nb);
    // The thresholds rise by 0.1 per band from -9, so every band is tested at its own threshold.
    for (std::size_t i = 0; i < nb; ++i)
        logThreshold[i] = -9.0f + 0.1f * static_cast<float>(i);
    const auto weightsAt = [&](float atten) {
        std::vector<float> bandAtten(nb, atten), attenRatio(nb), weight(nb);
        attenuationRatios(bandAtten, attenRatio);
        suppressionWeights(d, {{}, {}, {}, attenRatio, logThreshold, weight, {}});
        return weight;
    };
    const std::vector<float> none = weightsAt(0.0f), shallow = weightsAt(-6.0f), deep = weightsAt(-20.0f);
    for (std::size_t i = 0; i < nb; ++i) {
        // With no attenuation the weight stays near 0. Deeper attenuation raises it, but it stays
        // below 1.
        EXPECT_NEAR(none[i], 0.0f, 1e-6f) << "band " << i;
        EXPECT_GT(shallow[i], none[i]) << "band " << i;
        EXPECT_GT(deep[i], shallow[i]) << "band " << i;
        EXPECT_LT(deep[i], 1.0f) << "band " << i;
    }
}

TEST(LearnStatistics, StepsByLearningStateAndInput)
{
    const zelFilterBank_t& d = design48k();
    const LearnedStats learned = {-0.8f, 0.1f, -0.5f, 0.1f};
    // The total weight is 0.05 + 0.0409090909, about 0.0909, which is 1/11. This is the silence
    // weight maxprobsilence1 that the decay stops at.
    const LearnedStats faint = {-0.4f, 0.05f, -0.2f, 0.0409090909f};  // total weight exactly 1/11
    struct stepCase {
        const char* name;
        bool restart, learn;
        float powerExtra;
        LearnedStats start;
        enum { initial, unchanged, decayed, observed } expect;
    };
    const stepCase cases[] = {
        {"restart while learning", true, true, 1.0f, learned, stepCase::initial},
        {"restart while frozen", true, false, 0.0f, learned, stepCase::initial},
        {"frozen", false, false, 1.0f, learned, stepCase::unchanged},
        {"silent block, weight above 1/11", false, true, 0.0f, learned, stepCase::decayed},
        {"silent block at 1e-9", false, true, 1e-9f, learned, stepCase::decayed},
        {"silent block, weight at 1/11", false, true, 0.0f, faint, stepCase::unchanged},
        {"block with signal", false, true, 1e-8f, learned, stepCase::observed},
    };
    // Every case uses power 1e-3 with probability 0.75 of noise and 0.25 of signal. Only the
    // restart, learn and powerExtra inputs, and the start statistics, differ between cases.
    std::vector<float> y(nb, 1e-3f), probNoise(nb, 0.75f), probSignal(nb, 0.25f);
    for (const stepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the table itself: an "unchanged" case must be frozen or already at or below the
        // silence weight. Otherwise the expectation would contradict the decay rule.
        ASSERT_TRUE(c.expect != stepCase::unchanged || c.start.dNoise + c.start.dSignal <= d.maxprobsilence1 ||
                    !c.learn);
        std::vector<LearnedStats> stats(nb, c.start), prev(nb, c.start);
        statisticsStep(d, {c.restart, c.learn, c.powerExtra, y, probNoise, probSignal, stats, prev});
        for (std::size_t i = 0; i < nb; ++i) {
            const LearnedStats& s = stats[i];
            switch (c.expect) {
            case stepCase::initial:
                EXPECT_EQ(s.n1Noise, d.initn1[0]);
                EXPECT_EQ(s.dNoise, d.initd[0]);
                EXPECT_EQ(s.n1Signal, d.initn1[1]);
                EXPECT_EQ(s.dSignal, d.initd[1]);
                // A restart resets the previous-block statistics as well as the current ones.
                EXPECT_EQ(prev[i].n1Noise, d.initn1[0]);
                break;
            case stepCase::unchanged:
                EXPECT_EQ(s.n1Noise, c.start.n1Noise);
                EXPECT_EQ(s.dNoise, c.start.dNoise);
                EXPECT_EQ(s.n1Signal, c.start.n1Signal);
                EXPECT_EQ(s.dSignal, c.start.dSignal);
                break;
            case stepCase::decayed:
                // Every sum shrinks by the same factor: the class means hold.
                EXPECT_LT(s.dNoise, c.start.dNoise);
                EXPECT_LT(s.dSignal, c.start.dSignal);
                EXPECT_NEAR(s.n1Noise / s.dNoise, c.start.n1Noise / c.start.dNoise, 1e-5f);
                EXPECT_NEAR(s.n1Signal / s.dSignal, c.start.n1Signal / c.start.dSignal, 1e-5f);
                break;
            case stepCase::observed:
                // Towards the block: ln 1e-3 lies above the learned mean of -8.
                EXPECT_GT(s.dNoise, c.start.dNoise);
                EXPECT_GT(s.n1Noise / s.dNoise, c.start.n1Noise / c.start.dNoise);
                break;
            }
        }
    }
}

TEST(LearnStatistics, ObservationsConvergeToTheirMeanAndFarOnesAdaptFaster)
{
    const zelFilterBank_t& d = design48k();
    const float power = 0.02f;
    std::vector<float> y(nb, power), probNoise(nb, 1.0f), probSignal(nb, 0.0f);
    std::vector<LearnedStats> stats(nb, initialStats(d)), prev(stats);
    // With probNoise at 1, 20000 blocks at power 0.02 drive the noise weight towards 1 and its
    // mean towards ln 0.02, about -3.91.
    for (int block = 0; block < 20000; ++block)
        statisticsStep(d, {false, true, 1.0f, y, probNoise, probSignal, stats, prev});
    // Stored as float, a smoother whose pole lies this close to 1 stalls a
    // little off its fixed point (up to 2.3% of the weight, 1.2% of the mean
    // log power at the slowest speed).
    for (std::size_t i = 0; i < nb; ++i) {
        EXPECT_NEAR(stats[i].dNoise, 1.0f, 0.03f) << "band " << i;
        EXPECT_NEAR(stats[i].n1Noise / stats[i].dNoise, std::log(power), 0.06f) << "band " << i;
    }

    // One block 10 nepers above the learned signal mean against one at it.
    const LearnedStats start = {-0.5f, 0.1f, -0.5f, 0.1f};
    std::vector<LearnedStats> nearStats(nb, start), nearPrev(nearStats), farStats(nearStats), farPrev(nearStats);
    std::vector<float> nearY(nb, std::exp(-5.0f)), farY(nb, std::exp(5.0f));
    statisticsStep(d, {false, true, 1.0f, nearY, probNoise, probSignal, nearStats, nearPrev});
    statisticsStep(d, {false, true, 1.0f, farY, probNoise, probSignal, farStats, farPrev});
    for (std::size_t i = 0; i < nb; ++i)
        EXPECT_GT(farStats[i].dNoise - start.dNoise, 50 * (nearStats[i].dNoise - start.dNoise)) << "band " << i;
}
