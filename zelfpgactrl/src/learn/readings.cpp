#include "learn/readings.h"

#include "math/gamma.h"

#include <algorithm>
#include <cmath>

namespace {

// 40 log10 of the smallest and of the median (rank n/2) of n gains.
void gainReadings(const double* gains, std::size_t n, double& minDb, double& medianDb)
{
    minDb = 40.0 * std::log10(*std::min_element(gains, gains + n));
    double sorted[maxBands];
    std::copy(gains, gains + n, sorted);
    std::nth_element(sorted, sorted + n / 2, sorted + n);
    medianDb = 40.0 * std::log10(sorted[n / 2]);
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
    double gain[maxBands];
    for (std::size_t i = 0; i < nb; ++i) {
        // How far below its threshold the band is. The state rises at once and
        // sinks towards a lower value by activityDecay per block: the modelled
        // gain reopens at once and closes gradually.
        const double below = std::min(powers[i] * static_cast<double>(scales[i]) - 1.0, 0.0);
        const double decayed = below + design.activityDecay[i] * (activityState[i] - below);
        activityState[i] = std::max(below, decayed);
        const double g = 1.0 + activityState[i] * static_cast<double>(weights[i]);
        gain[i] = g * g * g * g;
    }
    for (std::size_t grp = 0; grp < bandGroups; ++grp) {
        const std::size_t first = bandGroupEdges[grp + 1];
        gainReadings(gain + first, bandGroupEdges[grp] - first, r.groupActivityMin[grp], r.groupActivityMedian[grp]);
    }
    gainReadings(gain, nb, r.activityMin, r.activityMedian);
}

void levelReadings(const zelFilterBank_t& design, const readingBands& bands, learnerReadings& r)
{
    const std::size_t nb = bands.logNoise.size();
    const float* logNoise = bands.logNoise.data();
    float noisePower[maxBands];
    float total = 0.0f;
    for (std::size_t i = 0; i < nb; ++i) {
        noisePower[i] = exp2f(logNoise[i] * 1.442695f);
        total += noisePower[i];
    }
    r.noiseLevel = (bands.bias - 20.0) + fastDb(total);
    r.levelNow = fastDb(bands.levelExtra) - 20.0f;
    r.levelPeak = peakHold(r.levelPeak, r.levelNow);

    const float* levels = bands.levels.data();
    for (std::size_t grp = 0; grp < bandGroups; ++grp) {
        float sum = 0.0f;
        float peak = 0.0f;
        for (std::size_t i = bandGroupEdges[grp + 1]; i < bandGroupEdges[grp]; ++i) {
            sum += noisePower[i];
            peak = std::max(peak, static_cast<float>(design.pmix[i].K) * levels[i]);
        }
        r.groupNoiseLevel[grp] = (bands.bias - 15.0) + bands.groupBias[grp] + fastDb(sum);
        r.groupLevelNow[grp] = fastDb(peak) - 20.0f;
        r.groupLevelPeak[grp] = peakHold(r.groupLevelPeak[grp], r.groupLevelNow[grp]);
    }
}

}  // namespace

void readingsStep(const zelFilterBank_t& design, const readingBands& bands, learnerReadings& readings)
{
    activityReadings(design, bands, readings);
    levelReadings(design, bands, readings);
}
