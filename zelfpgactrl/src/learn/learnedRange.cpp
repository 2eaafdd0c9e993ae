/*
 * Validates learned statistics in two passes. First, each raw sum is bounded by fixed limits. Then
 * levelsStep turns the records into mean log powers, which must stay within the log-power range
 * widened by maxlogsnr and a 100 dB margin either side.
 */
#include "learn/learnedRange.h"

#include "learn/levels.h"

#include <cmath>

namespace {

constexpr double lowestLogPower = -23.025850929940457;  // ln 1e-10
constexpr double highestLogPower = 88.72283905206835;   // ln FLT_MAX
constexpr double logPowerSpan = highestLogPower - lowestLogPower;
// How many input ranges the smoother may lie beyond its inputs.
constexpr double overshootRanges = 8.0;
constexpr double levelMargin = 23.025850929940457;  // 100 dB in nepers

bool within(float v, double low, double high)
{
    return std::isfinite(v) && static_cast<double>(v) >= low && static_cast<double>(v) <= high;
}

bool fieldsInRange(const LearnedStats& s)
{
    constexpr double dLow = -overshootRanges;
    constexpr double dHigh = 1.0 + overshootRanges;
    // With a span of 111.75 nepers: -23.03 - 8 * 111.75 = -917 and 88.72 + 894 = 983.
    constexpr double n1Low = lowestLogPower - overshootRanges * logPowerSpan;
    constexpr double n1High = highestLogPower + overshootRanges * logPowerSpan;
    return within(s.dNoise, dLow, dHigh) && within(s.dSignal, dLow, dHigh) && within(s.n1Noise, n1Low, n1High) &&
           within(s.n1Signal, n1Low, n1High);
}

}  // namespace

bool learnedDataInRange(const zelFilterBank_t& design, bandSpan<const LearnedStats> data)
{
    // The field check comes first, so the level step only ever sees bounded sums.
    for (std::size_t i = 0; i < data.size(); ++i)
        if (!fieldsInRange(data[i]))
            return false;

    // Stack scratch of maxBands floats; the bandSpan constructor asserts that data.size() does not
    // exceed it.
    float logNoise[maxBands];
    float logSignal[maxBands];
    levelsStep(design, {data, bandSpan<float>(logNoise, data.size()), bandSpan<float>(logSignal, data.size())});
    // For example, maxlogsnr = 5 allows -51.05 .. 116.75 nepers.
    const double low = lowestLogPower - static_cast<double>(design.maxlogsnr) - levelMargin;
    const double high = highestLogPower + static_cast<double>(design.maxlogsnr) + levelMargin;
    for (std::size_t i = 0; i < data.size(); ++i)
        if (!within(logNoise[i], low, high) || !within(logSignal[i], low, high))
            return false;
    return true;
}
