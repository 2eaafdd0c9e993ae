#pragma once

#include "design/designRecord.h"
#include "learn/bands.h"

#include <array>

// The learner's readings in dB, channel-wide and per band group. The peak
// holds carry state from block to block and are kept every block; the
// minima, medians and noise levels are computed when they are read, from the
// last block's values kept here, under the same lock: the same values, without
// their libm calls and sorting on every block.
struct learnerReadings {
    double levelPeak = 0.0;
    double levelNow = 0.0;
    std::array<double, bandGroups> groupLevelPeak{};
    std::array<double, bandGroups> groupLevelNow{};

    // The last block's values the other readings are computed from; none
    // before the first block (those readings are then 0).
    std::size_t bands = 0;
    std::array<double, maxBands> gain{};     // modelled band gain
    std::array<float, maxBands> logNoise{};  // learned noise level
    double bias = 0.0;                       // the bias settings then, dB
    std::array<double, bandGroups> groupBias{};

    double activityMin() const;
    double activityMedian() const;
    double noiseLevel() const;
    double groupActivityMin(std::size_t group) const;
    double groupActivityMedian(std::size_t group) const;
    double groupNoiseLevel(std::size_t group) const;
};

// What the readings step reads, and the activity state it keeps, per band.
struct readingBands {
    float levelExtra;  // the block's input level
    double bias;       // the channel's bias setting and its group offsets, dB
    const std::array<double, bandGroups>& groupBias;
    bandSpan<const float> powers;    // the block's band powers, normalised
    bandSpan<const float> levels;    // the block's band levels
    bandSpan<const float> scale;     // what the output step computed
    bandSpan<const float> weight;
    bandSpan<const float> logNoise;  // the learned noise level
    bandSpan<double> activityState;  // in and out
};

// Run at the end of every output step:
//  - activity: the band gains the FPGA applies by the model of its gain
//    curve (their minimum and median per group and over the channel);
//  - levels: learned noise level, measured input level with peak hold.
void readingsStep(const zelFilterBank_t& design, const readingBands& bands, learnerReadings& readings);
