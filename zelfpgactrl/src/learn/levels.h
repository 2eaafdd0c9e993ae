#pragma once

#include "design/designRecord.h"
#include "learn/LearnedStats.h"
#include "learn/bands.h"

#include <cstddef>

// What the levels step reads and writes, per band.
struct levelBands {
    bandSpan<const LearnedStats> stats;
    bandSpan<float> logNoise;   // out: mean ln y of the noise class
    bandSpan<float> logSignal;  // out: mean ln y of the signal class
};

// Mean log power of the noise and of the signal class, per band: the
// minimiser of
//   dNoise (muN - n1Noise/dNoise)^2 + dSignal (muS - n1Signal/dSignal)^2
//   + E (muS - muN - logexpectedsnr)^2 + h (muN - logexpectednoise)^2
// with E = expectedsnrprob and h = (1 - dNoise - dSignal) expectednoiseprob,
// subject to minlogsnr <= muS - muN <= maxlogsnr. The priors keep the
// estimate defined while the learned weights are small.
void levelsStep(const zelFilterBank_t& design, const levelBands& bands);
