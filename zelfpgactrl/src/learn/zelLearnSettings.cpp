// The user's bias and attenuation settings of the learner and its reading
// getters. All take designMutex: update() reads the settings and writes the
// readings under it on the processing thread.

#include "learn/output.h"
#include "learn/settings.h"
#include "learn/zelLearn.h"

#include <mutex>

void zelLearn_c::spreadBias()
{
    spreadGroups(bias, groupBias, biasMin, biasMax, bandBias);
}

void zelLearn_c::spreadAtten()
{
    spreadGroups(atten, groupAtten, attenMin, attenMax, bandAtten);
    attenuationRatios(bandAtten, bandAttenRatio);
}

double zelLearn_c::setBias(double dB)
{
    std::lock_guard lock(designMutex);
    bias = clampRange(dB, biasMin, biasMax);
    spreadBias();
    return bias;
}

double zelLearn_c::getBias()
{
    std::lock_guard lock(designMutex);
    return bias;
}

double zelLearn_c::setAtten(double dB)
{
    std::lock_guard lock(designMutex);
    atten = clampRange(dB, attenMin, attenMax);
    spreadAtten();
    return atten;
}

double zelLearn_c::getAtten()
{
    std::lock_guard lock(designMutex);
    return atten;
}

double zelLearn_c::setBandBias(int group, double dB)
{
    std::lock_guard lock(designMutex);
    setGroupBias(bias, groupBias, group, dB);
    spreadBias();
    return clampRange(bias + groupBias[group], biasMin, biasMax);
}

double zelLearn_c::getBandBias(int group)
{
    std::lock_guard lock(designMutex);
    return clampRange(bias + groupBias[group], biasMin, biasMax);
}

double zelLearn_c::setBandAtten(int group, double dB)
{
    std::lock_guard lock(designMutex);
    setGroupAtten(atten, groupAtten, group, dB);
    spreadAtten();
    return clampRange(atten + groupAtten[group], attenMin, attenMax);
}

double zelLearn_c::getBandAtten(int group)
{
    std::lock_guard lock(designMutex);
    return clampRange(atten + groupAtten[group], attenMin, attenMax);
}

double zelLearn_c::getLevelPeak()
{
    std::lock_guard lock(designMutex);
    return readings.levelPeak;
}

double zelLearn_c::getNoiseLevel()
{
    std::lock_guard lock(designMutex);
    return readings.noiseLevel();
}

double zelLearn_c::getActivityMin()
{
    std::lock_guard lock(designMutex);
    return readings.activityMin();
}

double zelLearn_c::getActivityMedian()
{
    std::lock_guard lock(designMutex);
    return readings.activityMedian();
}

double zelLearn_c::getBandLevelPeak(int group)
{
    std::lock_guard lock(designMutex);
    return readings.groupLevelPeak[group];
}

double zelLearn_c::getBandNoiseLevel(int group)
{
    std::lock_guard lock(designMutex);
    return readings.groupNoiseLevel(group);
}

double zelLearn_c::getBandActivityMin(int group)
{
    std::lock_guard lock(designMutex);
    return readings.groupActivityMin(group);
}

double zelLearn_c::getBandActivityMedian(int group)
{
    std::lock_guard lock(designMutex);
    return readings.groupActivityMedian(group);
}
