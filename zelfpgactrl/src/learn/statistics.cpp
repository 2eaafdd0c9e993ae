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

// Smoother pole for this block: the band's time constant, down to a tenth
// of it as ln y moves away from the learned signal mean (either state).
double adaptivePole(const zelFilterBank_t& design, const LearnedStats& cur, const LearnedStats& prev, double logY,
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
    const double tau = slow * (1.0 - g) + (slow / 10.0) * g;
    return std::exp(-2.0 / tau);
}

}  // namespace

LearnedStats initialStats(const zelFilterBank_t& design)
{
    return {design.initn1[0], design.initd[0], design.initn1[1], design.initd[1]};
}

void statisticsStep(const zelFilterBank_t& design, bool restart, bool learn, float powerExtra, const float* y,
                    const float* probNoise, const float* probSignal, std::size_t nb, LearnedStats* stats,
                    LearnedStats* statsPrev)
{
    const bool observed = static_cast<double>(powerExtra) > 1e-9;
    for (std::size_t i = 0; i < nb; ++i) {
        const LearnedStats cur = stats[i];
        const float speed = design.lcoeff[i].speed;
        if (restart) {
            stats[i] = statsPrev[i] = initialStats(design);
        } else if (!learn) {
            statsPrev[i] = cur;
        } else if (observed) {
            const double logY = std::log(static_cast<double>(y[i]) + 1e-10);
            const LearnedStats x = {static_cast<float>(logY * probNoise[i]), probNoise[i],
                                    static_cast<float>(logY * probSignal[i]), probSignal[i]};
            stats[i] = observe(cur, statsPrev[i], x, adaptivePole(design, cur, statsPrev[i], logY, speed));
            statsPrev[i] = cur;
        } else if (cur.dSignal + cur.dNoise > design.maxprobsilence1) {
            stats[i] = decay(cur, statsPrev[i], std::exp(-2.0 / static_cast<double>(speed)));
            statsPrev[i] = cur;
        } else {
            statsPrev[i] = cur;
        }
    }
}
