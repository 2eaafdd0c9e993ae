// A process killed at any moment while it stores presets leaves every preset
// file whole: the old version or the new one, never a truncated or empty one.
#include "channels/fakeLearner.h"
#include "presets/presetFile.h"
#include "presets/presetFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Eight channels over fake learners: storing touches no design record, so
// the forked child needs nothing but this process's memory.
struct fakeChannelSet {
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::vector<std::shared_ptr<fakeLearner>> fakes;
    channelList channels;

    fakeChannelSet()
    {
        std::vector<std::shared_ptr<zelLearn_i>> learners;
        for (int c = 0; c < 8; ++c) {
            fakes.push_back(std::make_shared<fakeLearner>(c, log));
            fakes.back()->data.assign(learnedRecords, LearnedStats{-1.5f, 0.5f, -2.5f, 0.25f});
            learners.push_back(fakes.back());
        }
        auto groups = std::make_shared<channelGroups>(8);
        for (std::uint32_t c = 0; c < 8; ++c)
            channels.push_back(std::make_shared<channelParams>(c, learners, groups));
    }
};

// Stores presets until killed; names and learned data change length, so the
// files change size from one write to the next. Each child starts elsewhere
// in the sequence, and says on `started` when its first store is done.
[[noreturn]] void storeForever(preset& store, fakeChannelSet& set, unsigned start, int started)
{
    for (unsigned i = start;; ++i) {
        if (i == start + 1 && ::write(started, "s", 1) != 1)
            ::_exit(1);
        set.log->clear();
        fakeLearner& f = *set.fakes[i % 8];
        f.data[i % learnedRecords].n1Noise = i % 3 ? 1.0f / static_cast<float>(i + 1) : 2.0f;
        const unsigned n = (i * 37) % preset::slots;
        store.setPresetName(n, std::string(i % 17, static_cast<char>('a' + i % 26)));
        store.store(n);
    }
}

}  // namespace

TEST_F(presetStoreTest, killedWhileStoringLeavesEveryPresetWhole)
{
    fakeChannelSet set;
    preset store(set.channels);
    std::mt19937 rng(20261213);
    std::vector<std::string> checked(preset::slots);
    constexpr int kills = 150;
    for (int round = 0; round < kills; ++round) {
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0)
            storeForever(store, set, static_cast<unsigned>(round) * 11u, started[1]);
        // The kill comes at a random moment after the first store, however
        // slowly the child got going.
        char byte = 0;
        ::close(started[1]);
        ASSERT_EQ(::read(started[0], &byte, 1), 1) << "the child stored nothing";
        ::close(started[0]);
        ::usleep(rng() % 3000);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed while still storing";

        for (unsigned n = 0; n < preset::slots; ++n) {
            if (!std::filesystem::exists(presetPath(n)))
                continue;
            const std::string bytes = readWhole(presetPath(n));
            // A file the last kill left as it was has been checked already.
            if (bytes == checked[n])
                continue;
            checked[n] = bytes;
            ASSERT_FALSE(bytes.empty()) << "P" << n << " after kill " << round;
            ASSERT_EQ(bytes.back(), '\0') << "P" << n << " after kill " << round;
            tinyxml2::XMLDocument doc;
            const tinyxml2::XMLElement* root = parsePreset(doc, bytes);
            ASSERT_TRUE(root) << "P" << n << " after kill " << round;
            int groups = 0;
            for (const tinyxml2::XMLElement* g = root->FirstChildElement("group"); g;
                 g = g->NextSiblingElement("group")) {
                std::vector<LearnedStats> data;
                ASSERT_TRUE(parseLearnedData(g->FirstChildElement("internalData")->GetText(), data));
                ++groups;
            }
            ASSERT_EQ(groups, 8) << "P" << n << " after kill " << round;
        }
    }
    int stored = 0;
    for (unsigned n = 0; n < preset::slots; ++n)
        stored += std::filesystem::exists(presetPath(n)) ? 1 : 0;
    EXPECT_GT(stored, 50) << "every round stored at least one preset";
}
