// A channel's settings facade: group-wide setters, the adjust operations,
// link and unlink, names, and what only this channel sees.
#include "channels/fakeLearner.h"
#include "learn/zelLearn.h"
#include "zelchannelctrl/channelParams.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Eight channels over fake learners, sharing one grouping table and one log.
struct fakeChannels {
    // One log is shared by all fakes, so it records the order of setter calls across channels.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::vector<std::shared_ptr<fakeLearner>> fakes;
    // All channels share one grouping table, so a link made through one channel is seen by every
    // other.
    std::shared_ptr<channelGroups> groups = std::make_shared<channelGroups>(8);
    std::vector<std::shared_ptr<channelParams>> channels;

    // Each channelParams gets its own index plus the full learner list, and it reaches the other
    // group members through that list.
    fakeChannels()
    {
        std::vector<std::shared_ptr<zelLearn_i>> learners;
        for (int c = 0; c < 8; ++c) {
            fakes.push_back(std::make_shared<fakeLearner>(c, log));
            learners.push_back(fakes.back());
        }
        for (std::uint32_t c = 0; c < 8; ++c)
            channels.push_back(std::make_shared<channelParams>(c, learners, groups));
    }
};

// Eight real learners, each on a process of its own, as the controller sets
// them up (before any reset: the settings need no design).
struct learnerChannels {
    // The processes are kept so that the destructor can detach each learner from its process.
    std::vector<std::shared_ptr<zelProcess_c>> processes;
    std::vector<std::shared_ptr<zelLearn_c>> learners;
    std::vector<std::shared_ptr<channelParams>> channels;

    learnerChannels()
    {
        std::vector<std::shared_ptr<zelLearn_i>> list;
        for (int c = 0; c < 8; ++c) {
            processes.push_back(std::make_shared<zelProcess_c>(40));
            learners.push_back(createLearner(40, processes.back()));
            // These are the starting settings every real learner has before a test changes them.
            // The band attenuation read later (-20) comes from here.
            learners.back()->setAtten(-20.0);
            learners.back()->setBias(0.0);
            learners.back()->setLearn(1.0);
            list.push_back(learners.back());
        }
        auto groups = std::make_shared<channelGroups>(8);
        for (std::uint32_t c = 0; c < 8; ++c)
            channels.push_back(std::make_shared<channelParams>(c, list, groups));
    }
    // Each learner is removed as a controller of its process before the vectors release them.
    ~learnerChannels()
    {
        for (int c = 0; c < 8; ++c)
            processes[c]->removeController(learners[c].get());
    }
};

}  // namespace

TEST(channelParams, groupWideSettersReachEveryMemberInOrder)
{
    struct setter_t {
        const char* op;
        std::function<double(channelParams&)> call;
        std::function<double(fakeLearner&)> value;
        double expect;
    };
    const setter_t setters[] = {
        {"setOn", [](channelParams& p) { return p.setOn(false); }, [](fakeLearner& l) { return l.on; }, 0.0},
        {"setLearn", [](channelParams& p) { return p.setLearn(false); }, [](fakeLearner& l) { return l.learn; }, 0.0},
        {"setBias", [](channelParams& p) { return p.setBias(3.0); }, [](fakeLearner& l) { return l.bias; }, 3.0},
        {"setAtten", [](channelParams& p) { return p.setAtten(-12.0); }, [](fakeLearner& l) { return l.atten; }, -12.0},
        {"setBandBias4", [](channelParams& p) { return p.setBandBias(4, -2.5); },
         [](fakeLearner& l) { return l.bandBias[4]; }, -2.5},
        {"setBandAtten1", [](channelParams& p) { return p.setBandAtten(1, -7.0); },
         [](fakeLearner& l) { return l.bandAtten[1]; }, -7.0},
    };
    // Each setter runs on fresh channels with group 2 to 4 and is called through member 3. The log
    // must show channels 2, 3 and 4 in that order, so the group is walked from its first channel
    // regardless of which channel was called.
    for (const setter_t& s : setters) {
        SCOPED_TRACE(s.op);
        fakeChannels ch;
        ch.channels[2]->link(2, 3);
        ch.channels[3]->link(3, 4);
        // Clearing the log here keeps the setter calls made by link out of the count.
        ch.log->clear();

        EXPECT_EQ(s.call(*ch.channels[3]), s.expect);
        ASSERT_EQ(ch.log->size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ((*ch.log)[i].substr(0, 2 + std::string(s.op).size()), std::to_string(2 + i) + " " + s.op);
        for (int c = 2; c <= 4; ++c)
            EXPECT_EQ(s.value(*ch.fakes[c]), s.expect) << "channel " << c;
        EXPECT_NE(s.value(*ch.fakes[5]), s.expect) << "channel 5 is not in the group";
    }
}

// Each adjust adds to the calling channel's own value and sets the sum on the whole group. Channel
// 0's bias 9 + 2 gives 11, channel 1's atten -8 - 1 gives -9, and channel 1's band-2 atten -3 - 4
// gives -7.
TEST(channelParams, adjustMovesTheGroupFromThisChannelsValue)
{
    fakeChannels ch;
    ch.channels[0]->link(0, 1);
    ch.fakes[0]->bias = 9.0;
    ch.fakes[1]->bias = -5.0;
    ch.fakes[0]->atten = -6.0;
    ch.fakes[1]->atten = -8.0;
    ch.fakes[0]->bandAtten[2] = -12.0;
    ch.fakes[1]->bandAtten[2] = -3.0;

    // The sum leaves the learner's range: the range is the learner's to keep
    // (see the test with real learners below), the facade only adds.
    EXPECT_EQ(ch.channels[0]->adjustBias(2.0), 11.0) << "from channel 0's own value";
    EXPECT_EQ(ch.fakes[1]->bias, 11.0);
    EXPECT_EQ(ch.channels[1]->adjustAtten(-1.0), -9.0) << "from channel 1's own value";
    EXPECT_EQ(ch.fakes[0]->atten, -9.0);
    EXPECT_EQ(ch.channels[1]->adjustBandAtten(2, -4.0), -7.0);
    EXPECT_EQ(ch.fakes[0]->bandAtten[2], -7.0);
    // Band bias 5 starts at 0 on both, so adjusting by 1.5 gives 1.5.
    EXPECT_EQ(ch.channels[1]->adjustBandBias(5, 1.5), 1.5);
    EXPECT_EQ(ch.fakes[0]->bandBias[5], 1.5);
}

TEST(channelParams, linkGivesTheWholeGroupTheAskingChannelsSettings)
{
    fakeChannels ch;
    fakeLearner& src = *ch.fakes[3];
    src.on = 0.0;
    src.learn = 0.0;
    src.bias = 4.0;
    src.atten = -8.0;
    for (int b = 0; b < 6; ++b) {
        src.bandBias[b] = b - 2.0;
        src.bandAtten[b] = -2.0 * b;
    }
    // Channels 4 and 5 are already a group, so the next link merges channel 3 into a run of three.
    ch.channels[4]->link(4, 5);

    // The merged group 3 to 5 takes every setting from channel 3, the channel asked to link,
    // including the one already linked to 5.
    ch.channels[3]->link(3, 4);

    const auto expectSourceValues = [&](int c) {
        const fakeLearner& l = *ch.fakes[c];
        EXPECT_EQ(l.on, 0.0) << c;
        EXPECT_EQ(l.learn, 0.0) << c;
        EXPECT_EQ(l.bias, 4.0) << c;
        EXPECT_EQ(l.atten, -8.0) << c;
        for (int b = 0; b < 6; ++b) {
            EXPECT_EQ(l.bandBias[b], b - 2.0) << c << " band " << b;
            EXPECT_EQ(l.bandAtten[b], -2.0 * b) << c << " band " << b;
        }
    };
    for (int c = 3; c <= 5; ++c)
        expectSourceValues(c);
    EXPECT_EQ(ch.fakes[2]->bias, 0.0) << "channel 2 is not in the group";
    EXPECT_EQ(ch.fakes[6]->on, 1.0) << "channel 6 is not in the group";

    std::uint32_t first = 0, last = 0;
    EXPECT_EQ(ch.channels[5]->groupBounds(first, last), 3);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(last, 5u);

    // Unlinking keeps every channel's settings.
    ch.channels[3]->unlink(3, 4);
    for (int c = 3; c <= 5; ++c)
        expectSourceValues(c);
    EXPECT_EQ(ch.channels[5]->groupBounds(first, last), 4);
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(last, 5u);
}

// Channel 1's own band-3 attenuation (-6) is overwritten by channel 0's -20, the starting value
// from the constructor.
TEST(channelParams, linkWithRealLearnersLeavesBothWithTheAskingChannelsValues)
{
    learnerChannels ch;
    ch.channels[0]->setBias(4.0);
    ch.channels[0]->setLearn(false);
    ch.channels[1]->setBias(-2.0);
    ch.channels[1]->setBandAtten(3, -6.0);

    ch.channels[0]->link(0, 1);

    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(ch.channels[c]->getBias(), 4.0) << c;
        EXPECT_FALSE(ch.channels[c]->getLearn()) << c;
        EXPECT_EQ(ch.channels[c]->getBandAtten(3), -20.0) << c;
    }
    EXPECT_EQ(ch.channels[2]->getBias(), 0.0);
    // From the shared bias 4, adding 7.5 would give 11.5. The real learner clamps it to 10, and
    // channel 0, being in the same group, reads 10 as well.
    EXPECT_EQ(ch.channels[1]->adjustBias(7.5), 10.0) << "the learner's clamp";
    EXPECT_EQ(ch.channels[0]->getBias(), 10.0);
}

TEST(channelParams, readingsNamesAndLearnedDataAreThisChannelsOnly)
{
    fakeChannels ch;
    ch.channels[5]->link(5, 6);
    channelParams& p = *ch.channels[6];
    // The fake's readings encode the channel: channel 6 gives 106, and band 2 gives 1000 + 60 + 2
    // = 1062. This shows the reading comes from channel 6 itself, not from its group partner 5.
    EXPECT_EQ(p.getLevelPeak(), 106);
    EXPECT_EQ(p.getNoiseLevel(), 206);
    EXPECT_EQ(p.getActivityMin(), 306);
    EXPECT_EQ(p.getActivityMedian(), 406);
    EXPECT_EQ(p.getBandLevelPeak(2), 1062);
    EXPECT_EQ(p.getBandNoiseLevel(3), 2063);
    EXPECT_EQ(p.getBandActivityMin(4), 3064);
    EXPECT_EQ(p.getBandActivityMedian(5), 4065);

    const std::vector<LearnedStats> data(40, LearnedStats{1.5f, 2.5f, 3.5f, 4.5f});
    // Learned data goes only to this channel's learner; group member 5 receives none.
    p.setLearnedData(data);
    EXPECT_EQ(ch.fakes[6]->data.size(), 40u);
    EXPECT_TRUE(ch.fakes[5]->data.empty());
    EXPECT_EQ(p.getLearnedData()[39].dSignal, 4.5f);

    // The default name is built from index 6 plus one. A 16-character name is accepted, a
    // 17-character one is refused and the previous name is kept, and an empty name is accepted.
    EXPECT_EQ(p.getName(), "Channel 7");
    EXPECT_EQ(p.setName("Sixteen chars ok"), "Sixteen chars ok");
    EXPECT_EQ(p.setName("Seventeen chars!!"), "Sixteen chars ok");
    EXPECT_EQ(ch.channels[5]->getName(), "Channel 6") << "names are not group-wide";
    EXPECT_EQ(p.setName(""), "");
}
