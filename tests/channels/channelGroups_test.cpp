// The grouping table: links and splits of contiguous channel runs.
#include "zelchannelctrl/channelGroups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ids_t = std::vector<std::uint8_t>;

// A table of 8 channels with the given ids (each a valid grouping).
channelGroups tableWith(const ids_t& ids)
{
    // The table is built by linking each adjacent pair whose ids match, left to right. The check
    // that follows means a before-list is valid only if each id is the index of its run's first
    // channel, as a fresh table has.
    channelGroups t(static_cast<std::uint32_t>(ids.size()));
    for (std::uint32_t c = 1; c < ids.size(); ++c)
        if (ids[c] == ids[c - 1])
            t.addGrouping(c - 1, c);
    EXPECT_EQ(t.ids(), ids);
    return t;
}

}  // namespace

// The 99 sentinels show that groupBounds really writes both outputs. A lone channel is its own
// first and last channel, and the id it returns is its own index.
TEST(channelGroups, startsWithEveryChannelAlone)
{
    channelGroups t(8);
    EXPECT_EQ(t.ids(), (ids_t{0, 1, 2, 3, 4, 5, 6, 7}));
    std::uint32_t first = 99, last = 99;
    EXPECT_EQ(t.groupBounds(5, first, last), 5);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(last, 5u);
}

TEST(channelGroups, linksAndSplitsKeepGroupsContiguous)
{
    enum op_t { add, remove };
    struct step_t {
        const char* what;
        ids_t before;
        op_t op;
        std::uint32_t start, end;
        ids_t after;
    };
    // Linking 1 and 2 while 2 heads the run 2 to 4 gives the whole run id 1. Splitting 2 from 3 in
    // that run leaves 3 and 4 together under id 3.
    const step_t steps[] = {
        {"join two single channels", {0, 1, 2, 3, 4, 5, 6, 7}, add, 2, 3, {0, 1, 2, 2, 4, 5, 6, 7}},
        {"a third joins the run", {0, 1, 2, 2, 4, 5, 6, 7}, add, 3, 4, {0, 1, 2, 2, 2, 5, 6, 7}},
        {"the whole run of the right channel follows", {0, 1, 2, 2, 2, 5, 6, 7}, add, 1, 2, {0, 1, 1, 1, 1, 5, 6, 7}},
        {"two runs join into one", {0, 0, 0, 3, 3, 5, 5, 7}, add, 2, 3, {0, 0, 0, 0, 0, 5, 5, 7}},
        {"joining inside a run changes nothing", {0, 0, 0, 3, 4, 5, 6, 7}, add, 1, 2, {0, 0, 0, 3, 4, 5, 6, 7}},
        {"the last pair, nothing beyond", {0, 1, 2, 3, 4, 5, 6, 7}, add, 6, 7, {0, 1, 2, 3, 4, 5, 6, 6}},
        {"a wider join", {0, 1, 2, 3, 4, 4, 4, 7}, add, 1, 4, {0, 1, 1, 1, 1, 1, 1, 7}},
        {"split in the middle: the rest stays together", {0, 1, 2, 2, 2, 5, 6, 7}, remove, 2, 3, {0, 1, 2, 3, 3, 5, 6, 7}},
        {"split off the last member", {0, 1, 2, 2, 2, 5, 6, 7}, remove, 3, 4, {0, 1, 2, 2, 4, 5, 6, 7}},
        {"split a run of the whole table", {0, 0, 0, 0, 0, 0, 0, 0}, remove, 3, 4, {0, 0, 0, 0, 4, 4, 4, 4}},
        {"split between separate groups changes nothing", {0, 1, 2, 2, 4, 5, 6, 7}, remove, 1, 2, {0, 1, 2, 2, 4, 5, 6, 7}},
        {"a wider split", {0, 0, 0, 0, 0, 5, 6, 7}, remove, 1, 3, {0, 0, 2, 3, 3, 5, 6, 7}},
        // endIdx heads its own run: the channels after it stay with it.
        {"a wider split across a group edge", {0, 1, 1, 1, 4, 5, 6, 7}, remove, 0, 2, {0, 1, 2, 2, 4, 5, 6, 7}},
    };
    // Each step rebuilds its own table from its before-list, so the steps do not depend on one
    // another.
    for (const step_t& s : steps) {
        SCOPED_TRACE(s.what);
        channelGroups t = tableWith(s.before);
        if (s.op == add)
            t.addGrouping(s.start, s.end);
        else
            t.removeGrouping(s.start, s.end);
        EXPECT_EQ(t.ids(), s.after);
    }
}

// Bounds and id are the same for every member of a run. For example, channel 7 in run 6 to 7 gives
// first 6, last 7 and id 6.
TEST(channelGroups, boundsAreTheFirstAndLastChannelOfTheRun)
{
    channelGroups t = tableWith({0, 1, 2, 2, 2, 5, 6, 6});
    const struct {
        std::uint32_t channel, first, last, id;
    } cases[] = {{0, 0, 0, 0}, {2, 2, 4, 2}, {4, 2, 4, 2}, {5, 5, 5, 5}, {7, 6, 7, 6}};
    for (const auto& c : cases) {
        std::uint32_t first = 99, last = 99;
        EXPECT_EQ(t.groupBounds(c.channel, first, last), c.id) << c.channel;
        EXPECT_EQ(first, c.first) << c.channel;
        EXPECT_EQ(last, c.last) << c.channel;
    }
}

// The messages are the assertion texts that stop the program. An end index must lie strictly after
// the start and inside the 8 channels, so (3, 3) and (0, 8) are rejected.
TEST(channelGroupsDeathTest, indicesOutsideTheTableEndTheProgram)
{
    channelGroups t(8);
    EXPECT_DEATH(t.addGrouping(8, 9), "startIdx < nChannels");
    EXPECT_DEATH(t.addGrouping(6, 8), "endIdx < nChannels");
    EXPECT_DEATH(t.addGrouping(3, 3), "endIdx > startIdx");
    EXPECT_DEATH(t.removeGrouping(9, 10), "startIdx < nChannels");
    EXPECT_DEATH(t.removeGrouping(0, 8), "endIdx < nChannels");
    EXPECT_DEATH(t.removeGrouping(4, 2), "endIdx > startIdx");
}
