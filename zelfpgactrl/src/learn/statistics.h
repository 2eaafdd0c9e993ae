#pragma once

#include "design/designRecord.h"
#include "learn/LearnedStats.h"

#include <cstddef>

// One block's step of the learned statistics, per band:
//  - restart: back to the initial statistics (both smoother states);
//  - not learning: frozen;
//  - block with signal (powerExtra > 1e-9): observation step, a critically
//    damped second-order smoother of the probability-weighted log power whose
//    time constant shortens tenfold as the block moves 30 dB away from the
//    learned signal level;
//  - silent block: the statistics decay while their total weight exceeds
//    maxprobsilence1, then hold.
// y are the band powers, normalised to the band filters' noise gain.
void statisticsStep(const zelFilterBank_t& design, bool restart, bool learn, float powerExtra, const float* y,
                    const float* probNoise, const float* probSignal, std::size_t nb, LearnedStats* stats,
                    LearnedStats* statsPrev);

// The statistics a restart starts from, for every band.
LearnedStats initialStats(const zelFilterBank_t& design);
