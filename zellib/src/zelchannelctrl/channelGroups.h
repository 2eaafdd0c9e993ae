#pragma once

#include <cstdint>
#include <vector>

// Which channels are linked: every group is a contiguous run of channels, and
// a channel's group id is the number of the run's first channel. One table is
// shared by all channels' parameter objects.
class channelGroups {
public:
    // Every channel in a group of its own.
    explicit channelGroups(std::uint32_t channelCount);

    // Joins endIdx's group, as far as it runs, and everything from startIdx
    // up to endIdx to startIdx's group.
    void addGrouping(std::uint32_t startIdx, std::uint32_t endIdx);
    // Makes each channel after startIdx up to endIdx a group of its own;
    // channels after endIdx that shared its group stay with endIdx, which
    // heads them.
    void removeGrouping(std::uint32_t startIdx, std::uint32_t endIdx);
    // The first and last channel of channel's group; returns the group id.
    std::uint8_t groupBounds(std::uint32_t channel, std::uint32_t& first, std::uint32_t& last) const;

    std::uint32_t channelCount() const { return nChannels; }
    const std::vector<std::uint8_t>& ids() const { return groupIds; }

private:
    std::uint8_t nChannels;
    std::vector<std::uint8_t> groupIds;
};
