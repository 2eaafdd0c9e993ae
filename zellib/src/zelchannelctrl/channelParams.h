#pragma once

#include "learn/LearnedStats.h"
#include "learn/zelLearn_i.h"
#include "zelchannelctrl/channelGroups.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One channel's user settings as the request API and the preset store see
// them. The settings live in the learners; a setting changed here reaches
// every channel of this channel's group, in ascending channel order, and the
// result is read back from this channel's learner. Band groups are 0 to 5.
//
// No lock of its own: every caller holds requestMutex.
class channelParams {
public:
    static constexpr int bandGroups = 6;

    channelParams(std::uint32_t index,
                  std::vector<std::shared_ptr<zelLearn_i>> learners,
                  std::shared_ptr<channelGroups> groups);

    std::string getName() const;
    // A name that is not a display name (displayName.h) is refused; returns
    // the name now held.
    std::string setName(const std::string& newName);

    bool setOn(bool on);
    bool getOn();
    bool getDspActive();
    bool setLearn(bool learn);
    bool getLearn();

    double setBias(double dB);
    double adjustBias(double delta);
    double getBias();
    double setAtten(double dB);
    double adjustAtten(double delta);
    double getAtten();
    double setBandBias(int band, double dB);
    double adjustBandBias(int band, double delta);
    double getBandBias(int band);
    double setBandAtten(int band, double dB);
    double adjustBandAtten(int band, double delta);
    double getBandAtten(int band);

    double getLevelPeak();
    double getNoiseLevel();
    double getActivityMin();
    double getActivityMedian();
    double getBandLevelPeak(int band);
    double getBandNoiseLevel(int band);
    double getBandActivityMin(int band);
    double getBandActivityMedian(int band);

    // This channel's learned statistics only, one record per band.
    std::vector<LearnedStats> getLearnedData();
    void setLearnedData(const std::vector<LearnedStats>& data);
    // Starts this channel's learner again from its initial statistics.
    void restartLearning();

    // The first and last channel of this channel's group; returns its id.
    std::uint8_t groupBounds(std::uint32_t& first, std::uint32_t& last) const;
    // Called on channel `first`: joins last's group to first's, then gives the
    // whole new group this channel's settings.
    void link(std::uint32_t first, std::uint32_t last);
    // Splits the group after startIdx; every channel keeps its settings.
    void unlink(std::uint32_t startIdx, std::uint32_t endIdx);

    std::uint32_t channel() const { return index; }

private:
    zelLearn_i& own();
    // Calls f on the learner of every member of this channel's group.
    template <typename F>
    void forGroup(F f);

    std::uint32_t index;
    std::string name;
    std::shared_ptr<channelGroups> groups;
    std::vector<std::shared_ptr<zelLearn_i>> learners;
};
