#pragma once

#include "design/designRecord.h"
#include "learn/bands.h"
#include "learn/fastMath.h"

#include <cassert>
#include <cstddef>

// Natural log of each band's suppression threshold power: the learned mean
// noise power raised by biasOffset_dB, the band's bias and an SNR term
// (0 dB at 15 dB learned SNR, rising to +2 dB at 21 dB and above, falling
// to -100 dB for low SNR). nb <= maxBands.
void suppressionThresholds(const zelFilterBank_t& design, const float* logNoise, const float* logSignal,
                           const float* bandBias, std::size_t nb, float* logThreshold);

// Depth of suppression per band, 0..1: how far below the perceptually
// weighted mean the band's threshold lies, limited by the band's
// attenuation (dB). nb <= maxBands.
template <typename Math = fastMath>
void suppressionWeights(const zelFilterBank_t& design, const float* logThreshold, const float* bandAtten,
                        std::size_t nb, float* bandWeight)
{
    assert(nb <= maxBands);
    float weighted[maxBands];
    float sum = 0.0f;
    for (std::size_t i = 0; i < nb; ++i) {
        weighted[i] = Math::exp(design.lcoeff[i].logperceptualWeight + design.shape * logThreshold[i]);
        sum += weighted[i];
    }
    const float mean = sum / static_cast<float>(nb);
    for (std::size_t i = 0; i < nb; ++i) {
        const float a = Math::pow(10.0f, 0.1f * bandAtten[i]);  // attenuation as a power ratio
        const float am = a * mean;
        bandWeight[i] = 1.0f - Math::pow(am / (am + (1.0f - a) * weighted[i]), 0.0625f);
    }
}

// The FPGA's scale per band: the reciprocal threshold, in the units of the
// unnormalised band power.
template <typename Math = fastMath>
void thresholdScales(const zelFilterBank_t& design, const float* logThreshold, std::size_t nb, float* scale)
{
    for (std::size_t i = 0; i < nb; ++i)
        scale[i] = Math::exp(-logThreshold[i]) * static_cast<float>(design.pmix[i].K);
}

// Compiled once, in the learner's library, with its vectorisation options.
extern template void suppressionWeights<fastMath>(const zelFilterBank_t&, const float*, const float*, std::size_t,
                                                  float*);
extern template void thresholdScales<fastMath>(const zelFilterBank_t&, const float*, std::size_t, float*);
