// The learner's readings, refreshed at the end of every output step:
// activity (the band gains the FPGA applies by the model of its gain curve)
// and levels (learned noise level, measured input level with peak hold).

#include "learn/bands.h"
#include "learn/zelLearn.h"
#include "math/gamma.h"
#include "zelaccel/zelProcess_i.h"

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

}  // namespace

void zelLearn_c::activityReadings(const zelFilterBank_t& design)
{
    const std::size_t nb = stats.size();
    const float* powers = process->powers().data();
    const double* scales = process->scales().data();
    const double* weights = process->weights().data();
    double gain[maxBands];
    for (std::size_t i = 0; i < nb; ++i) {
        // How far below its threshold the band is. The state rises at once and
        // sinks towards a lower value by activityDecay per block: the modelled
        // gain reopens at once and closes gradually.
        const double below = std::min(powers[i] * scales[i] - 1.0, 0.0);
        const double decayed = below + design.activityDecay[i] * (activityState[i] - below);
        activityState[i] = std::max(below, decayed);
        const double g = 1.0 + activityState[i] * weights[i];
        gain[i] = g * g * g * g;
    }
    for (std::size_t grp = 0; grp + 1 < bandGroupEdges.size(); ++grp) {
        const std::size_t first = bandGroupEdges[grp + 1];
        gainReadings(gain + first, bandGroupEdges[grp] - first, groupActivityMin[grp], groupActivityMedian[grp]);
    }
    gainReadings(gain, nb, activityMin, activityMedian);
}

void zelLearn_c::levelReadings(const zelFilterBank_t& design)
{
    const std::size_t nb = stats.size();
    float noisePower[maxBands];
    float total = 0.0f;
    for (std::size_t i = 0; i < nb; ++i) {
        noisePower[i] = exp2f(logNoise[i] * 1.442695f);
        total += noisePower[i];
    }
    noiseLevel = (bias - 20.0) + fastDb(total);
    levelNow = fastDb(process->levelExtra()) - 20.0f;
    levelPeak = peakHold(levelPeak, levelNow);

    const float* levels = process->levels().data();
    for (std::size_t grp = 0; grp + 1 < bandGroupEdges.size(); ++grp) {
        float sum = 0.0f;
        float peak = 0.0f;
        for (std::size_t i = bandGroupEdges[grp + 1]; i < bandGroupEdges[grp]; ++i) {
            sum += noisePower[i];
            peak = std::max(peak, static_cast<float>(design.pmix[i].K) * levels[i]);
        }
        groupNoiseLevel[grp] = (bias - 15.0) + groupBias[grp] + fastDb(sum);
        groupLevelNow[grp] = fastDb(peak) - 20.0f;
        groupLevelPeak[grp] = peakHold(groupLevelPeak[grp], groupLevelNow[grp]);
    }
}
