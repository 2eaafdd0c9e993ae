/*
 * Checks the filter bank that zelFilterBank_t::computeDesign builds from numBiquads and a sample
 * rate, by restating the design's formulas here and comparing. warp and unwarp give the frequency
 * scale on which the resonator edges are spaced; each test then checks one group of members
 * (resonators, band mixes, learn coefficients, release sections and scalars) of one shared 48 kHz
 * design. sameDesign compares two records bit for bit to show when a recompute changes nothing and
 * when it replaces everything. fnv_t reduces the whole design to two hashes, so any change in the
 * computed bits on a build target fails the last test.
 */
#include "design/designRecord.h"
#include "math/gamma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>

namespace {

using complex = std::complex<double>;

constexpr double pi = 3.141592653589793;

// Maps Hz to the scale the band edges are uniform on; warp(0) = 0, warp(1000) = 1000 and
// warp(4000) = 2000 exactly, and unwarp is its inverse.
double warp(double f)
{
    return 1000 * std::log1p(f / 500) / std::log(3.0);
}
double unwarp(double w)
{
    return 500 * (std::pow(3.0, w / 1000) - 1);
}

// numBiquads must be set before computeDesign, which reads it; the default 42 yields 40 bands.
zelFilterBank_t designAt(double fs, std::uint32_t numBiquads = 42)
{
    zelFilterBank_t d;
    d.numBiquads = numBiquads;
    d.computeDesign(fs);
    return d;
}

const zelFilterBank_t& design48k()
{
    // Computed once on first use and shared read-only by every test that needs the 48 kHz design.
    static const zelFilterBank_t d = designAt(48000);
    return d;
}

template <class T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    // memcmp compares representations, so -0.0 and +0.0 differ while identical NaNs match; vectors
    // of different sizes are unequal before any byte is read.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Every design member but numBiquads, bit for bit.
bool sameDesign(const zelFilterBank_t& a, const zelFilterBank_t& b)
{
    // numBiquads is left out because the same-rate case changes it while expecting every other
    // member unchanged; initn1 and initd are fixed arrays and are compared whole.
    return a.samplerate == b.samplerate && a.learnblocksize == b.learnblocksize && sameBytes(a.fHz, b.fHz) &&
           sameBytes(a.Pbq, b.Pbq) && sameBytes(a.pmix, b.pmix) && sameBytes(a.Sbq, b.Sbq) &&
           sameBytes(a.release, b.release) && sameBytes(a.activityDecay, b.activityDecay) &&
           sameBytes(a.logexpectednoise, b.logexpectednoise) && sameBytes(a.logexpectedsnr, b.logexpectedsnr) &&
           sameBytes(a.lcoeff, b.lcoeff) && a.expectednoiseprob == b.expectednoiseprob &&
           a.expectedsnrprob == b.expectedsnrprob && a.minlogsnr == b.minlogsnr && a.maxlogsnr == b.maxlogsnr &&
           std::memcmp(a.initn1, b.initn1, sizeof a.initn1) == 0 &&
           std::memcmp(a.initd, b.initd, sizeof a.initd) == 0 && a.maxprobsilence1 == b.maxprobsilence1 &&
           a.shape == b.shape && a.biasOffset_dB == b.biasOffset_dB && a.fastAdaptScale == b.fastAdaptScale;
}

// FNV-1a over the bytes of every design member.
struct fnv_t {
    // The 64-bit FNV offset basis; each byte is XORed in and then multiplied by the 64-bit FNV
    // prime.
    std::uint64_t h = 14695981039346656037ull;
    void add(const void* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            h ^= static_cast<const unsigned char*>(p)[i];
            h *= 1099511628211ull;
        }
    }
    template <class T>
    void add(const std::vector<T>& v)
    {
        // Hashes the elements' raw bytes in order, so any change in any bit changes the value.
        add(v.data(), v.size() * sizeof(T));
    }
    // Records made only of doubles, each rounded to float.
    template <class T>
    void addRounded(const T* records, std::size_t n)
    {
        // The records must consist only of whole doubles; for n records of three doubles each the
        // loop hashes 3n values.
        static_assert(sizeof(T) % sizeof(double) == 0);
        for (std::size_t i = 0; i < n * sizeof(T) / sizeof(double); ++i) {
            double v;
            // memcpy reads each double from the byte offset without accessing it through a cast
            // pointer.
            std::memcpy(&v, reinterpret_cast<const char*>(records) + i * sizeof v, sizeof v);
            const float f = static_cast<float>(v);
            add(&f, sizeof f);
        }
    }
};

TEST(Design, At48kHz)
{
    const zelFilterBank_t& d = design48k();
    EXPECT_EQ(d.samplerate, 48000.0);
    // 240 samples is 5 ms at 48 kHz.
    EXPECT_EQ(d.learnblocksize, 240u);
    ASSERT_EQ(d.fHz.size(), 42u);
    ASSERT_EQ(d.Pbq.size(), 42u);
    // Each band mixes three consecutive resonators, so 42 resonators give 40 bands and 40 entries
    // in every per-band vector.
    for (auto* v : {&d.release, &d.activityDecay})
        EXPECT_EQ(v->size(), 40u);
    EXPECT_EQ(d.pmix.size(), 40u);
    EXPECT_EQ(d.Sbq.size(), 40u);
    EXPECT_EQ(d.lcoeff.size(), 40u);
    EXPECT_EQ(d.logexpectednoise.size(), 40u);
    EXPECT_EQ(d.logexpectedsnr.size(), 40u);

    for (double decay : d.activityDecay)
        EXPECT_NEAR(decay, 0.9762857, 1e-7);
    EXPECT_FLOAT_EQ(d.logexpectedsnr[0], 0.01f);
    EXPECT_FLOAT_EQ(d.logexpectedsnr[39], 2.2525f);
    for (float n : d.logexpectednoise)
        EXPECT_EQ(n, -9.21f);

    // Edges uniform on the warped scale from 19 kHz down to 10 Hz; every
    // resonator sits at the middle angle of its two edges.
    const double step = (warp(19000) - warp(10)) / 42;
    for (int i : {0, 1, 20, 41}) {
        const double hi = unwarp(warp(19000) - i * step), lo = unwarp(warp(19000) - (i + 1) * step);
        EXPECT_NEAR(d.fHz[i], (hi + lo) / 2, 1e-9 * hi) << i;
        // π·(hi + lo) / fs is 2π·fHz / fs, the centre frequency in radians per sample.
        EXPECT_NEAR(d.Pbq[i].angle, pi * (hi + lo) / 48000, 1e-12) << i;
    }
    EXPECT_NEAR(d.fHz[0], 18190, 1);
    EXPECT_NEAR(d.fHz[41], 33.1, 0.1);
}

TEST(Design, ResonatorsAreThreeDecibelsDownAtTheirEdges)
{
    const zelFilterBank_t& d = design48k();
    const double step = (warp(19000) - warp(10)) / 42;
    for (int i = 0; i < 42; ++i) {
        const complex p(d.Pbq[i].p_real, d.Pbq[i].p_imag);
        const double theta = d.Pbq[i].angle;
        EXPECT_NEAR(std::arg(p), theta, 1e-12) << i;
        const double r = std::abs(p);
        // |p| < 1 keeps the one-pole section stable and its response finite.
        ASSERT_LT(r, 1.0) << i;
        // Power response of (1 - r) / (1 - p z^-1): 1 at the centre, 10^-0.3 at both edges.
        const auto power = [&](double omega) { return std::norm((1 - r) / (1.0 - p * std::exp(complex(0, -omega)))); };
        // This is π·(hi − lo) / fs, so theta − halfWidth and theta + halfWidth are the lower and
        // upper edges in radians.
        const double halfWidth = theta - 2 * pi * unwarp(warp(19000) - (i + 1) * step) / 48000;
        EXPECT_NEAR(power(theta), 1.0, 1e-12) << i;
        EXPECT_NEAR(power(theta - halfWidth), 0.5011872336272722, 1e-9) << i;
        EXPECT_NEAR(power(theta + halfWidth), 0.5011872336272722, 1e-9) << i;
    }
}

TEST(Design, BandResponsesVanishAtZeroAndNyquist)
{
    const zelFilterBank_t& d = design48k();
    for (int b = 0; b < 40; ++b) {
        const zelBandMix_t& m = d.pmix[b];
        // The middle resonator has weight 1 and m0, m2 weight its neighbours; their sum must
        // cancel at DC (omega 0) and at Nyquist (omega π).
        const complex m0(m.m0_real, m.m0_imag), m2(m.m2_real, m.m2_imag);
        complex p[3];
        for (int k = 0; k < 3; ++k) {
            // The band's poles must be bit copies of resonators b, b + 1 and b + 2.
            EXPECT_EQ(std::memcmp(&m.poles[k], &d.Pbq[b + k], sizeof m.poles[k]), 0) << b;
            p[k] = complex(m.poles[k].p_real, m.poles[k].p_imag);
        }
        for (double omega : {0.0, pi}) {
            const complex z = std::exp(complex(0, -omega));
            const complex r0 = 1.0 / (1.0 - p[0] * z), r1 = 1.0 / (1.0 - p[1] * z), r2 = 1.0 / (1.0 - p[2] * z);
            // The tolerance is relative to the summed magnitudes, since single resonator responses
            // can be large where the sum cancels.
            const double scale = std::abs(m0 * r0) + std::abs(r1) + std::abs(m2 * r2);
            EXPECT_LT(std::abs(m0 * r0 + r1 + m2 * r2), 1e-9 * scale) << "band " << b << " at " << omega;
        }
        EXPECT_GT(m.K, 0) << b;
        EXPECT_GT(m.dof, 0) << b;
        EXPECT_LT(m.dof, 1) << b;
    }
}

TEST(Design, LearnCoefficients)
{
    const zelFilterBank_t& d = design48k();
    // With 240-sample learn blocks, 15.6 means a dof of about 0.065 for band 0 and 0.56 about
    // 0.0023 for band 39.
    EXPECT_NEAR(d.lcoeff[0].alpha, 15.6, 0.1);
    EXPECT_NEAR(d.lcoeff[39].alpha, 0.56, 0.01);
    for (int b = 0; b < 40; ++b) {
        const zelLearnCoeff_t& c = d.lcoeff[b];
        // Exact float equality: alpha is 240·dof rounded once to float, and the log and digamma
        // values must come from that same float.
        EXPECT_EQ(c.alpha, static_cast<float>(240 * d.pmix[b].dof)) << b;
        EXPECT_EQ(c.logalpha, std::log(c.alpha)) << b;
        EXPECT_EQ(c.beta, 3.0f);
        EXPECT_FLOAT_EQ(c.lgammaalpha, std::lgamma(c.alpha)) << b;
        // lgamma(3) = ln 2! = ln 2, the beta of 3 seen above.
        EXPECT_FLOAT_EQ(c.lgammabeta, 0.6931472f);
        EXPECT_FLOAT_EQ(c.lgammaalphaplusabeta, std::lgamma(c.alpha + 3.0f)) << b;
        EXPECT_EQ(c.digammaalpha, digamma(c.alpha)) << b;
        EXPECT_EQ(c.digammadiff, digamma(3.0f) - c.digammaalpha) << b;
        if (b > 0) {
            // alpha falls strictly from band to band, following the dof.
            EXPECT_LT(c.alpha, d.lcoeff[b - 1].alpha) << b;
        }
    }
    // Perceptual weight: 20 above 4 kHz, 1 below 200 Hz, f / 200 between.
    struct weight_t {
        int band;
        float weight, logWeight;
    };
    // 2.9957323 is ln 20.
    for (const weight_t& w : {weight_t{0, 20.0f, 2.9957323f}, weight_t{39, 1.0f, 0.0f}}) {
        EXPECT_EQ(d.lcoeff[w.band].perceptualWeight, w.weight) << w.band;
        EXPECT_EQ(d.lcoeff[w.band].logperceptualWeight, w.logWeight) << w.band;
    }
    int between = 0;
    for (int b = 0; b < 40; ++b) {
        // Only bands strictly between 200 Hz and 4 kHz are checked against f / 200; at least six
        // bands must fall there for the check to mean anything.
        if (d.fHz[b] > 200 && d.fHz[b] < 4000) {
            ++between;
            EXPECT_FLOAT_EQ(d.lcoeff[b].perceptualWeight, d.fHz[b] / 200) << b;
            EXPECT_FLOAT_EQ(d.lcoeff[b].logperceptualWeight, std::log(d.fHz[b] / 200)) << b;
        }
    }
    EXPECT_GT(between, 5);
    // Speed: 800 learn blocks from 4 kHz up, 2000 up to 200 Hz, linear on the warped scale between.
    EXPECT_EQ(d.lcoeff[0].speed, 800.0f);
    EXPECT_EQ(d.lcoeff[39].speed, 2000.0f);
    for (int b = 0; b < 40; ++b) {
        // warp(200) ≈ 306.3 and warp(4000) = 2000; a band at 1000 Hz gives t ≈ (1000 − 306.3) /
        // 1693.7 ≈ 0.41 and a speed of about 1508 learn blocks, while t is clamped to 0 below 200
        // Hz and to 1 above 4 kHz.
        const double t = (warp(d.fHz[b]) - warp(200)) / (warp(4000) - warp(200));
        EXPECT_NEAR(d.lcoeff[b].speed, 2000 - 1200 * std::min(1.0, std::max(0.0, t)), 1e-3) << b;
    }
}

TEST(Design, ReleaseSectionsAndScalars)
{
    const zelFilterBank_t& d = design48k();
    for (int b = 0; b < 40; ++b) {
        // 70 periods of the band's top resonator plus 40 ms.
        const double tau = 70 / d.fHz[b] + 0.04;
        // For band 0, tau ≈ 70 / 18190 + 0.04 ≈ 0.0438 s, so release ≈ exp(−1 / 2104) ≈ 0.99952.
        EXPECT_NEAR(d.release[b], std::exp(-1 / (48000 * tau)), 1e-15) << b;
        // A stable section with |b2| < 1.
        EXPECT_LT(std::fabs(d.Sbq[b].b2), 1.0) << b;
        // Together with the line above, these are the stability-triangle conditions for a
        // second-order denominator.
        EXPECT_LT(std::fabs(d.Sbq[b].b1), 1 + d.Sbq[b].b2) << b;
    }
    struct scalar_t {
        const char* name;
        float value, expected;
    };
    // Each scalar is compared in single precision and carries its name into the failure message.
    for (const scalar_t& s : {scalar_t{"biasOffset_dB", d.biasOffset_dB, 14.0f},
                              scalar_t{"expectednoiseprob", d.expectednoiseprob, 1e-08f},
                              scalar_t{"expectedsnrprob", d.expectedsnrprob, 0.01f},
                              scalar_t{"initd[0]", d.initd[0], 0.005f}, scalar_t{"initd[1]", d.initd[1], 0.005f},
                              scalar_t{"maxprobsilence1", d.maxprobsilence1, 1.0f / 11},
                              scalar_t{"minlogsnr", d.minlogsnr, 0.0f},
                              scalar_t{"maxlogsnr", d.maxlogsnr, std::log(1000.0f)},
                              scalar_t{"initn1[0]", d.initn1[0], 0.005f * std::log(1e-4f)},
                              scalar_t{"initn1[1]", d.initn1[1], 0.005f * std::log(1e-3f)},
                              scalar_t{"shape", d.shape, 0.4f},
                              scalar_t{"fastAdaptScale", d.fastAdaptScale, 1 / (3 * std::log(10.0f))}})
        EXPECT_FLOAT_EQ(s.value, s.expected) << s.name;
}

TEST(Design, SameRateChangesNothingAndAnotherRateReplacesEverything)
{
    zelFilterBank_t d = designAt(48000);
    // A full copy, so the recompute below is compared against every member as it was.
    const zelFilterBank_t before = d;
    // At an unchanged sample rate computeDesign changes nothing, so the new numBiquads of 10 must
    // have no effect.
    d.numBiquads = 10;
    d.computeDesign(48000);
    EXPECT_TRUE(sameDesign(d, before));

    d.numBiquads = 42;
    // A new rate rebuilds everything from numBiquads 42; the 44100 Hz result must equal a fresh
    // design at that rate.
    d.computeDesign(44100);
    EXPECT_EQ(d.learnblocksize, 220u);
    EXPECT_TRUE(sameDesign(d, designAt(44100)));
    EXPECT_EQ(d.lcoeff.size(), 40u);

    // Two resonators leave no band of three, so all per-band vectors must be emptied rather than
    // kept from the 44100 Hz design.
    d.numBiquads = 2;
    d.computeDesign(96000);
    EXPECT_EQ(d.fHz.size(), 2u);
    EXPECT_EQ(d.Pbq.size(), 2u);
    EXPECT_TRUE(d.pmix.empty() && d.Sbq.empty() && d.release.empty() && d.activityDecay.empty() &&
                d.logexpectednoise.empty() && d.logexpectedsnr.empty() && d.lcoeff.empty());
}

// The learners see the same coefficients on x86 and on the Cortex-A9. The
// hashes were recorded on x86-64; CI checks them again under qemu-arm.
// The double members come from the system's mathematics library, whose x86
// code paths for CPUs with FMA round about one value in a few hundred
// differently in the last bit; so they are compared in single precision.
TEST(Design, SameBitsOnEveryTarget)
{
    const zelFilterBank_t& d = design48k();
    // lcoeff is hashed as raw bytes, while the double members go through the single-precision
    // rounding; the order of the add calls is part of the recorded value.
    fnv_t lcoeff, rounded;
    lcoeff.add(d.lcoeff);
    for (const auto* v : {&d.fHz, &d.release, &d.activityDecay})
        rounded.addRounded(v->data(), v->size());
    rounded.addRounded(d.Pbq.data(), d.Pbq.size());
    rounded.addRounded(d.pmix.data(), d.pmix.size());
    rounded.addRounded(d.Sbq.data(), d.Sbq.size());
    EXPECT_EQ(lcoeff.h, 0x7c0f82ec4083abc0ull);
    EXPECT_EQ(rounded.h, 0x50f62d5630fcc02full);
}

}  // namespace
