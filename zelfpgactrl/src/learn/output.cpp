/*
 * Turns the learned noise and signal levels into each band's log threshold, and compiles the
 * fastMath forms of the header's attenuation, weight and scale templates once here.
 */
#include "learn/output.h"

#include <algorithm>

void suppressionThresholds(const zelFilterBank_t& design, const outputBands& bands)
{
    const std::size_t nb = bands.logNoise.size();
    const float* logNoise = bands.logNoise.data();
    const float* logSignal = bands.logSignal.data();
    const float* bandBias = bands.bandBias.data();
    float* logThreshold = bands.logThreshold.data();
    // The band coefficients side by side, so that the loop below loads them as vectors.
    float logAlpha[maxBands], digammaAlpha[maxBands];
    for (std::size_t i = 0; i < nb; ++i) {
        logAlpha[i] = design.lcoeff[i].logalpha;
        digammaAlpha[i] = design.lcoeff[i].digammaalpha;
    }
    for (std::size_t i = 0; i < nb; ++i) {
        // ln(signal/noise) times 10/ln 10 gives dB: a log ratio of 3.45 is about 15 dB.
        const float snrDb = static_cast<float>(
            (static_cast<double>(logSignal[i]) - static_cast<double>(logNoise[i])) * 4.3429448190325175);
        // (snrDb - 15)/3: 15 dB gives 0, 21 dB gives +2, and anything higher is capped at 2.
        float snrTerm = static_cast<float>((static_cast<double>(snrDb) - 15.0) * 0.3333333333333333);
        snrTerm = std::min(snrTerm, 2.0f);
        if (snrTerm <= -100.0f)
            snrTerm = -100.0f;
        // A gamma variable's mean log is digamma(alpha) + ln scale, so the log of its mean is
        // logNoise - digamma(alpha) + ln alpha.
        const float logMeanNoise = (logNoise[i] + logAlpha[i]) - digammaAlpha[i];
        // dB times 0.1 ln 10 gives natural log power: +10 dB adds about 2.30.
        logThreshold[i] = logMeanNoise + 0.1f * (snrTerm + design.biasOffset_dB + bandBias[i]) * 2.3025851f;
    }
}

template void attenuationRatios<fastMath>(bandSpan<const float>, bandSpan<float>);
template void suppressionWeights<fastMath>(const zelFilterBank_t&, const outputBands&);
template void thresholdScales<fastMath>(const zelFilterBank_t&, const outputBands&);
