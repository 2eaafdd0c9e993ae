#pragma once

#include "design/designRecord.h"
#include "learn/bands.h"

#include <array>

// The learner's readings in dB, channel-wide and per band group.
struct learnerReadings {
    double activityMin = 0.0;
    double activityMedian = 0.0;
    double levelPeak = 0.0;
    double levelNow = 0.0;
    double noiseLevel = 0.0;
    std::array<double, bandGroups> groupActivityMin{};
    std::array<double, bandGroups> groupActivityMedian{};
    std::array<double, bandGroups> groupLevelPeak{};
    std::array<double, bandGroups> groupLevelNow{};
    std::array<double, bandGroups> groupNoiseLevel{};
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

// Refreshed at the end of every output step:
//  - activity: the band gains the FPGA applies by the model of its gain
//    curve, their minimum and median per group and over the channel;
//  - levels: learned noise level, measured input level with peak hold.
void readingsStep(const zelFilterBank_t& design, const readingBands& bands, learnerReadings& readings);
