#pragma once

#include "learn/LearnedStats.h"
#include "zelaccel/zelController_i.h"

#include <vector>

// A channel's noise learner as the processing controller, the channel
// parameters and the preset store see it. Band groups are 0 (lowest
// frequencies, bands 34-39) to 5 (highest, bands 0-5) and are not
// range-checked. Levels and gains are in dB.
class zelLearn_i : public zelController_i {
public:
    using zelController_i::zelController_i;

    // Learning switch of the channel, 0..1; switching to exactly 1 from
    // anything else starts learning again from the initial statistics.
    virtual void setLearn(double v) = 0;
    virtual double getLearn() = 0;

    // Channel-wide bias (-10..10) and attenuation (-20..0); the setters
    // return the stored value.
    virtual double setBias(double dB) = 0;
    virtual double getBias() = 0;
    virtual double setAtten(double dB) = 0;
    virtual double getAtten() = 0;
    // Per band group, channel-wide value included; the setters return the
    // group's resulting value.
    virtual double setBandBias(int group, double dB) = 0;
    virtual double getBandBias(int group) = 0;
    virtual double setBandAtten(int group, double dB) = 0;
    virtual double getBandAtten(int group) = 0;

    // Readings, refreshed by every update.
    virtual double getLevelPeak() = 0;
    virtual double getNoiseLevel() = 0;
    virtual double getActivityMin() = 0;
    virtual double getActivityMedian() = 0;
    virtual double getBandLevelPeak(int group) = 0;
    virtual double getBandNoiseLevel(int group) = 0;
    virtual double getBandActivityMin(int group) = 0;
    virtual double getBandActivityMedian(int group) = 0;

    // One record per band. Records the learner could not have produced
    // (learnedRange.h) are not used: learning starts again instead.
    virtual const std::vector<LearnedStats>& getLearnedData() = 0;
    virtual void setLearnedData(const std::vector<LearnedStats>& v) = 0;
    // Starts again from the initial statistics at the next update.
    virtual void restartLearning() = 0;
};
