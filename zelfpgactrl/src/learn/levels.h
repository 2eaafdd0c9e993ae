#pragma once

#include "design/designRecord.h"
#include "learn/LearnedStats.h"

#include <cstddef>

// Mean log power of the noise and of the signal class, per band: the
// minimiser of
//   dNoise (muN - n1Noise/dNoise)^2 + dSignal (muS - n1Signal/dSignal)^2
//   + E (muS - muN - logexpectedsnr)^2 + h (muN - logexpectednoise)^2
// with E = expectedsnrprob and h = (1 - dNoise - dSignal) expectednoiseprob,
// subject to minlogsnr <= muS - muN <= maxlogsnr. The priors keep the
// estimate defined while the learned weights are small.
void estimateLevels(const zelFilterBank_t& design, const LearnedStats* stats, std::size_t nb, float* logNoise,
                    float* logSignal);
