#pragma once

#include "design/designRecord.h"
#include "learn/LearnedStats.h"
#include "learn/bands.h"

// Whether learned statistics from outside (a preset file, an upload) are
// ones this learner could have produced, so that using them keeps every
// scale, weight and reading finite. Derived from the statistics and level
// steps:
//
// - The statistics step smooths probabilities (0..1) and probabilities times
//   ln(y + 1e-10) of a float power y >= 0, so ln 1e-10 .. ln FLT_MAX
//   (-23.03 .. 88.72 nepers). Its smoother has unit gain, and with a fixed
//   pole it stays within its inputs' range; the adaptive pole (time constant
//   speed/10 .. speed) lets it overshoot when the pole switches from fast to
//   slow mid-step: one switch carries it 0.87 of the range beyond, a search
//   over twenty alternations 3.3. Every field may lie eight times the range
//   beyond it: d in -8 .. 9, n1 in -917 .. 983. A record refused for being
//   beyond that only restarts learning.
// - The level step turns them into mean log powers. Of statistics the
//   learner produced, those lie within the log powers it saw, widened by the
//   SNR bound (maxlogsnr); 23 nepers (100 dB) more are allowed either side.
//   Beyond that the thresholds leave the float range and the weights become
//   NaN (1e30 as learned data did exactly that).
bool learnedDataInRange(const zelFilterBank_t& design, bandSpan<const LearnedStats> data);
