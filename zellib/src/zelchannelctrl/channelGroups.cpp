/*
 * Keeps one group id per channel, where each group is a contiguous run and its id is the number of
 * the run's first channel. Joining and splitting rewrite the ids of a range and of the run that
 * continued past its end, and groupBounds finds a group's extent by scanning for its id, which
 * works only while runs stay contiguous.
 */
#include "zelchannelctrl/channelGroups.h"

#include <cassert>

channelGroups::channelGroups(std::uint32_t channelCount)
    : nChannels(static_cast<std::uint8_t>(channelCount)),
      groupIds(channelCount)
{
    // Group ids are channel numbers and must fit their 8 bits.
    assert(channelCount > 0 && channelCount <= 255);
    for (std::uint32_t i = 0; i < channelCount; ++i)
        groupIds[i] = static_cast<std::uint8_t>(i);
}

void channelGroups::addGrouping(std::uint32_t startIdx, std::uint32_t endIdx)
{
    assert(startIdx < nChannels);
    assert(endIdx < nChannels);
    assert(endIdx > startIdx);
    // Read before the loop, which overwrites endIdx: with ids [0,1,2,2], addGrouping(0,2) sets
    // channels 1 and 2 to 0, then channel 3 still holds the old 2 and is pulled in, giving
    // [0,0,0,0].
    const std::uint8_t joined = groupIds[endIdx];
    const std::uint8_t id = groupIds[startIdx];
    for (std::uint32_t i = startIdx + 1; i <= endIdx; ++i)
        groupIds[i] = id;
    for (std::uint32_t j = endIdx + 1; j < nChannels && groupIds[j] == joined; ++j)
        groupIds[j] = id;
}

void channelGroups::removeGrouping(std::uint32_t startIdx, std::uint32_t endIdx)
{
    assert(startIdx < nChannels);
    assert(endIdx < nChannels);
    assert(endIdx > startIdx);
    // The group that the channels after endIdx may continue is endIdx's own:
    // startIdx's when both were linked, else the one endIdx already heads.
    const std::uint8_t split = groupIds[endIdx];
    for (std::uint32_t i = startIdx + 1; i <= endIdx; ++i)
        groupIds[i] = static_cast<std::uint8_t>(i);
    // Example: with ids [0,0,0,0], removeGrouping(0,1) gives [0,1,1,1].
    for (std::uint32_t j = endIdx + 1; j < nChannels && groupIds[j] == split; ++j)
        groupIds[j] = static_cast<std::uint8_t>(endIdx);
}

std::uint8_t channelGroups::groupBounds(std::uint32_t channel, std::uint32_t& first, std::uint32_t& last) const
{
    assert(channel < nChannels);
    const std::uint8_t id = groupIds[channel];
    first = 0;
    // Ends because channel itself holds id; contiguity makes the first and last match the run's
    // ends.
    while (groupIds[first] != id)
        ++first;
    last = nChannels - 1u;
    while (groupIds[last] != id)
        --last;
    return id;
}
