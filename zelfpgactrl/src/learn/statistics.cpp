#include "learn/statistics.h"

#include <algorithm>
#include <cmath>

namespace {

// new = (1 - r)^2 x - r^2 prev + 2 r cur, field by field.
LearnedStats observe(const LearnedStats& cur, const LearnedStats& prev, const LearnedStats& x, double r)
{
    const double gainInput = (1.0 - r) * (1.0 - r);
    const double gainPrev = r * r;
    const double gainCur = 2.0 * r;
    const auto next = [&](float xv, float prevv, float curv) {
        return static_cast<float>((gainInput * xv - gainPrev * prevv) + gainCur * curv);
    };
    return {next(x.n1Noise, prev.n1Noise, cur.n1Noise), next(x.dNoise, prev.dNoise, cur.dNoise),
            next(x.n1Signal, prev.n1Signal, cur.n1Signal), next(x.dSignal, prev.dSignal, cur.dSignal)};
}

// The same smoother with no input: the sums fade out.
LearnedStats decay(const LearnedStats& cur, const LearnedStats& prev, double r)
{
    const double gainPrev = r * r;
    const double gainCur = 2.0 * r;
    const auto next = [&](float prevv, float curv) {
        return static_cast<float>(gainCur * curv - gainPrev * prevv);
    };
    return {next(prev.n1Noise, cur.n1Noise), next(prev.dNoise, cur.dNoise), next(prev.n1Signal, cur.n1Signal),
            next(prev.dSignal, cur.dSignal)};
}

// Time constant of the smoother for this block: the band's own, down to a
// tenth of it as ln y moves away from the learned signal mean (either state).
double adaptiveTau(const zelFilterBank_t& design, const LearnedStats& cur, const LearnedStats& prev, double logY,
                   float speed)
{
    const float meanCur = cur.n1Signal / cur.dSignal;
    const float meanPrev = prev.n1Signal / prev.dSignal;
    const double dev = std::max(meanCur - logY, logY - meanPrev);
    float g = design.fastAdaptScale * static_cast<float>(dev);
    if (g <= 0.0f)
        g = 0.0f;
    else if (g >= 1.0f)
        g = 1.0f;
    const double slow = speed;
    return slow * (1.0 - g) + (slow / 10.0) * g;
}

// The block's log powers, the smoother poles, then the step: the library
// calls run in loops of their own.
void observationStep(const zelFilterBank_t& design, const statisticsBands& bands)
{
    const std::size_t nb = bands.y.size();
    const float* y = bands.y.data();
    const float* probNoise = bands.probNoise.data();
    const float* probSignal = bands.probSignal.data();
    LearnedStats* stats = bands.stats.data();
    LearnedStats* statsPrev = bands.statsPrev.data();
    double logY[maxBands];
    double pole[maxBands];
    for (std::size_t i = 0; i < nb; ++i)
        logY[i] = std::log(static_cast<double>(y[i]) + 1e-10);
    for (std::size_t i = 0; i < nb; ++i)
        pole[i] = adaptiveTau(design, stats[i], statsPrev[i], logY[i], design.lcoeff[i].speed);
    for (std::size_t i = 0; i < nb; ++i)
        pole[i] = std::exp(-2.0 / pole[i]);
    for (std::size_t i = 0; i < nb; ++i) {
        const LearnedStats x = {static_cast<float>(logY[i] * probNoise[i]), probNoise[i],
                                static_cast<float>(logY[i] * probSignal[i]), probSignal[i]};
        const LearnedStats cur = stats[i];
        stats[i] = observe(cur, statsPrev[i], x, pole[i]);
        statsPrev[i] = cur;
    }
}

// Silent input: the sums fade while their weight exceeds maxprobsilence1.
void silentStep(const zelFilterBank_t& design, const statisticsBands& bands)
{
    const std::size_t nb = bands.stats.size();
    LearnedStats* stats = bands.stats.data();
    LearnedStats* statsPrev = bands.statsPrev.data();
    for (std::size_t i = 0; i < nb; ++i) {
        const LearnedStats cur = stats[i];
        if (cur.dSignal + cur.dNoise > design.maxprobsilence1)
            stats[i] = decay(cur, statsPrev[i], std::exp(-2.0 / static_cast<double>(design.lcoeff[i].speed)));
        statsPrev[i] = cur;
    }
}

}  // namespace

LearnedStats initialStats(const zelFilterBank_t& design)
{
    return {design.initn1[0], design.initd[0], design.initn1[1], design.initd[1]};
}

void statisticsStep(const zelFilterBank_t& design, const statisticsBands& bands)
{
    const std::size_t nb = bands.stats.size();
    if (bands.restart) {
        for (std::size_t i = 0; i < nb; ++i)
            bands.stats[i] = bands.statsPrev[i] = initialStats(design);
    } else if (!bands.learn) {
        for (std::size_t i = 0; i < nb; ++i)
            bands.statsPrev[i] = bands.stats[i];
    } else if (static_cast<double>(bands.powerExtra) > 1e-9) {
        observationStep(design, bands);
    } else {
        silentStep(design, bands);
    }
}
