#pragma once

#include "design/designRecord.h"
#include "learn/bands.h"
#include "learn/fastMath.h"

#include <cstddef>

// What the output step reads and writes, per band.
struct outputBands {
    bandSpan<const float> logNoise;   // the learned levels
    bandSpan<const float> logSignal;
    bandSpan<const float> bandBias;   // the bias setting, dB
    bandSpan<const float> attenRatio; // the attenuation setting, attenuationRatios
    bandSpan<float> logThreshold;     // out: suppressionThresholds
    bandSpan<float> weight;           // out: suppressionWeights
    bandSpan<float> scale;            // out: thresholdScales
};

// Natural log of each band's suppression threshold power: the learned mean
// noise power raised by biasOffset_dB, the band's bias and an SNR term
// (0 dB at 15 dB learned SNR, rising to +2 dB at 21 dB and above, falling
// to -100 dB for low SNR).
void suppressionThresholds(const zelFilterBank_t& design, const outputBands& bands);

// Each band's attenuation (dB) as the power ratio the weights take: computed
// when the setting changes, not every block.
template <typename Math = fastMath>
void attenuationRatios(bandSpan<const float> bandAtten, bandSpan<float> attenRatio)
{
    for (std::size_t i = 0; i < bandAtten.size(); ++i)
        attenRatio[i] = Math::pow(10.0f, 0.1f * bandAtten[i]);
}

// Depth of suppression per band, 0..1: how far below the perceptually
// weighted mean the band's threshold lies, limited by the band's
// attenuation.
template <typename Math = fastMath>
void suppressionWeights(const zelFilterBank_t& design, const outputBands& bands)
{
    const std::size_t nb = bands.logThreshold.size();
    const float* logThreshold = bands.logThreshold.data();
    const float* attenRatio = bands.attenRatio.data();
    float* bandWeight = bands.weight.data();
    float weighted[maxBands];
    float sum = 0.0f;
    for (std::size_t i = 0; i < nb; ++i) {
        weighted[i] = Math::exp(design.lcoeff[i].logperceptualWeight + design.shape * logThreshold[i]);
        sum += weighted[i];
    }
    const float mean = sum / static_cast<float>(nb);
    for (std::size_t i = 0; i < nb; ++i) {
        const float a = attenRatio[i];
        const float am = a * mean;
        bandWeight[i] = 1.0f - Math::pow(am / (am + (1.0f - a) * weighted[i]), 0.0625f);
    }
}

// The FPGA's scale per band: the reciprocal threshold, in the units of the
// unnormalised band power.
template <typename Math = fastMath>
void thresholdScales(const zelFilterBank_t& design, const outputBands& bands)
{
    const std::size_t nb = bands.logThreshold.size();
    const float* logThreshold = bands.logThreshold.data();
    float* scale = bands.scale.data();
    for (std::size_t i = 0; i < nb; ++i)
        scale[i] = Math::exp(-logThreshold[i]) * static_cast<float>(design.pmix[i].K);
}

// The output step: thresholds, then weights and scales from them.
template <typename Math = fastMath>
void outputStep(const zelFilterBank_t& design, const outputBands& bands)
{
    suppressionThresholds(design, bands);
    suppressionWeights<Math>(design, bands);
    thresholdScales<Math>(design, bands);
}

// Compiled once, in the learner's library, with its vectorisation options.
extern template void attenuationRatios<fastMath>(bandSpan<const float>, bandSpan<float>);
extern template void suppressionWeights<fastMath>(const zelFilterBank_t&, const outputBands&);
extern template void thresholdScales<fastMath>(const zelFilterBank_t&, const outputBands&);
