/*
 * Per band, turns learned sums into mean log noise and signal power. It minimises a quadratic that
 * blends the data with priors: the expected SNR, weighted by expectedsnrprob, and the expected
 * noise, weighted by h. When the implied SNR, muS - muN, lies outside minlogsnr..maxlogsnr, the
 * closed-form solution is shifted onto the violated bound.
 */
#include "learn/levels.h"

void levelsStep(const zelFilterBank_t& design, const levelBands& bands)
{
    const std::size_t nb = bands.stats.size();
    const LearnedStats* stats = bands.stats.data();
    float* logNoise = bands.logNoise.data();
    float* logSignal = bands.logSignal.data();
    const float E = design.expectedsnrprob;
    for (std::size_t i = 0; i < nb; ++i) {
        const LearnedStats& s = stats[i];
        const float snrPrior = design.logexpectedsnr[i];
        // h grows as the learned weights shrink: dSignal + dNoise = 0.25 gives h = 0.75 *
        // expectednoiseprob.
        const float h = static_cast<float>(1.0 - static_cast<double>(s.dSignal + s.dNoise)) * design.expectednoiseprob;

        // Unconstrained minimum: the 2x2 normal equations, solved in closed form.
        const float c = s.dNoise + E + h;
        const float b = s.dSignal + E;
        // l is the inverse determinant of the system c*muN - E*muS = e, -E*muN + b*muS = g.
        const float l = 1.0f / (c * b - E * E);
        const float e = s.n1Noise - E * snrPrior + h * design.logexpectednoise[i];
        const float g = s.n1Signal + E * snrPrior;
        float muN = g * (E * l) + e * (b * l);
        float muS = g * (c * l) + e * (E * l);

        // A violated SNR bound: move along the quadratic's metric onto it.
        const float d = muS - muN;
        float delta = 0.0f;
        if (d < design.minlogsnr)
            delta = design.minlogsnr - d;
        else if (d > design.maxlogsnr)
            delta = design.maxlogsnr - d;
        // The two shifts differ by exactly delta, so muS - muN lands exactly on the violated
        // bound.
        const float t = 1.0f / (b * l + c * l - 2.0f * E * l);
        muN = muN + (E * l - b * l) * t * delta;
        muS = muS + (c * l - E * l) * t * delta;

        logNoise[i] = muN;
        logSignal[i] = muS;
    }
}
