#include "learn/readings.h"

#include "math/gamma.h"

#include <algorithm>
#include <cmath>

namespace {

// 40 log10 of the smallest and of the median (rank n/2) of n gains.
double minimumDb(const double* gains, std::size_t n)
{
    return 40.0 * std::log10(*std::min_element(gains, gains + n));
}
double medianDb(const double* gains, std::size_t n)
{
    double sorted[maxBands];
    std::copy(gains, gains + n, sorted);
    std::nth_element(sorted, sorted + n / 2, sorted + n);
    return 40.0 * std::log10(sorted[n / 2]);
}

// The noise power of band i, from its learned mean log power.
float noisePower(const learnerReadings& r, std::size_t i)
{
    return exp2f(r.logNoise[i] * 1.442695f);
}

// 10 log10 x with the fast logarithm and the single-precision log10(e).
float fastDb(float x)
{
    return 10.0f * (fastlog(x) * 0.4342942f);
}

// Instant rise, fall of 0.5 dB per block.
double peakHold(double peak, double now)
{
    return peak - now > 0.5 ? peak - 0.5 : now;
}

void activityReadings(const zelFilterBank_t& design, const readingBands& bands, learnerReadings& r)
{
    const std::size_t nb = bands.powers.size();
    const float* powers = bands.powers.data();
    const float* scales = bands.scale.data();
    const float* weights = bands.weight.data();
    double* activityState = bands.activityState.data();
    for (std::size_t i = 0; i < nb; ++i) {
        // How far below its threshold the band is, as the FPGA compares it:
        // its own band power, without the normalisation K that the learner
        // applied to the powers, times the scale, which holds K already. The
        // state rises at once and sinks towards a lower value by activityDecay
        // per block: the modelled gain reopens at once and closes gradually.
        const float fpgaPower = powers[i] / static_cast<float>(design.pmix[i].K);
        const double below = std::min(fpgaPower * static_cast<double>(scales[i]) - 1.0, 0.0);
        const double decayed = below + design.activityDecay[i] * (activityState[i] - below);
        activityState[i] = std::max(below, decayed);
        const double g = 1.0 + activityState[i] * static_cast<double>(weights[i]);
        r.gain[i] = g * g * g * g;
    }
}

void levelReadings(const zelFilterBank_t& design, const readingBands& bands, learnerReadings& r)
{
    std::copy(bands.logNoise.data(), bands.logNoise.data() + bands.logNoise.size(), r.logNoise.begin());
    r.bias = bands.bias;
    r.groupBias = bands.groupBias;
    r.levelNow = fastDb(bands.levelExtra) - 20.0f;
    r.levelPeak = peakHold(r.levelPeak, r.levelNow);

    const float* levels = bands.levels.data();
    for (std::size_t grp = 0; grp < bandGroups; ++grp) {
        float peak = 0.0f;
        for (std::size_t i = bandGroupEdges[grp + 1]; i < bandGroupEdges[grp]; ++i)
            peak = std::max(peak, static_cast<float>(design.pmix[i].K) * levels[i]);
        r.groupLevelNow[grp] = fastDb(peak) - 20.0f;
        r.groupLevelPeak[grp] = peakHold(r.groupLevelPeak[grp], r.groupLevelNow[grp]);
    }
}

}  // namespace

void readingsStep(const zelFilterBank_t& design, const readingBands& bands, learnerReadings& readings)
{
    readings.bands = bands.powers.size();
    activityReadings(design, bands, readings);
    levelReadings(design, bands, readings);
}

double learnerReadings::activityMin() const
{
    return bands ? minimumDb(gain.data(), bands) : 0.0;
}

double learnerReadings::activityMedian() const
{
    return bands ? medianDb(gain.data(), bands) : 0.0;
}

double learnerReadings::groupActivityMin(std::size_t group) const
{
    const std::size_t first = bandGroupEdges[group + 1];
    return bands ? minimumDb(gain.data() + first, bandGroupEdges[group] - first) : 0.0;
}

double learnerReadings::groupActivityMedian(std::size_t group) const
{
    const std::size_t first = bandGroupEdges[group + 1];
    return bands ? medianDb(gain.data() + first, bandGroupEdges[group] - first) : 0.0;
}

// The sums run in band order: their rounding is part of the readings.
double learnerReadings::noiseLevel() const
{
    if (!bands)
        return 0.0;
    float total = 0.0f;
    for (std::size_t i = 0; i < bands; ++i)
        total += noisePower(*this, i);
    return (bias - 20.0) + fastDb(total);
}

double learnerReadings::groupNoiseLevel(std::size_t group) const
{
    if (!bands)
        return 0.0;
    float sum = 0.0f;
    for (std::size_t i = bandGroupEdges[group + 1]; i < bandGroupEdges[group]; ++i)
        sum += noisePower(*this, i);
    return (bias - 15.0) + groupBias[group] + fastDb(sum);
}
