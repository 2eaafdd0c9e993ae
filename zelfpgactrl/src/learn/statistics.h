#pragma once

#include "design/designRecord.h"
#include "learn/LearnedStats.h"
#include "learn/bands.h"

#include <cstddef>

// What the statistics step reads and writes: the block, and per band.
struct statisticsBands {
    bool restart;      // a restart is pending
    bool learn;        // the channel and the unit are learning
    float powerExtra;  // the block's total power
    bandSpan<const float> y;  // the band powers, normalised to the band filters' noise gain
    bandSpan<const float> probNoise;
    bandSpan<const float> probSignal;
    bandSpan<LearnedStats> stats;      // in and out
    bandSpan<LearnedStats> statsPrev;  // the smoother's second state, in and out
};

// One block's step of the learned statistics, per band:
//  - restart: back to the initial statistics (both smoother states);
//  - not learning: frozen;
//  - block with signal (powerExtra > 1e-9): observation step, a critically
//    damped second-order smoother of the probability-weighted log power whose
//    time constant shortens tenfold as the block moves 30 dB away from the
//    learned signal level;
//  - silent block: the statistics decay while their total weight exceeds
//    maxprobsilence1, then hold.
void statisticsStep(const zelFilterBank_t& design, const statisticsBands& bands);

// The statistics a restart starts from, for every band.
LearnedStats initialStats(const zelFilterBank_t& design);
