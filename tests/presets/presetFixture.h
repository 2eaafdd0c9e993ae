/*
 * Shared setup for the preset tests. presetChannels builds real processes, learners and
 * channelParams over the design useDesign48k selects. manualClock gives a store a time source the
 * test moves by hand. Small helpers map slot numbers to /mnt/fs paths and read or write whole
 * files. presetStoreTest skips outside the sandbox and empties /mnt/fs before each test, since all
 * of them write that one directory.
 */
#pragma once

#include "learn/learnerFixture.h"
#include "presets/preset.h"
#include "presets/presetDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Eight channels as the control model builds them: real learners (reset on
// the 48 kHz design), one shared grouping table, one channelParams each.
struct presetChannels {
    std::vector<std::shared_ptr<zelProcess_c>> processes;
    std::vector<std::shared_ptr<zelLearn_c>> learners;
    channelList channels;

    explicit presetChannels(unsigned count = 8)
    {
        // The design is selected before any process or learner reads testDesign().
        useDesign48k();
        std::vector<std::shared_ptr<zelLearn_i>> list;
        for (unsigned c = 0; c < count; ++c) {
            processes.push_back(std::make_shared<zelProcess_c>(testBands, &testDesign()));
            learners.push_back(createLearner(testBands, processes.back(), &testDesign()));
            learners.back()->setAtten(-20.0);
            learners.back()->setBias(0.0);
            learners.back()->setLearn(1.0);
            // Attenuation, bias and learn rate are set before reset, so the reset starts from
            // these values.
            learners.back()->reset();
            list.push_back(learners.back());
        }
        // One channelGroups shared by every channelParams, so a link made through one channel is
        // seen by all.
        auto groups = std::make_shared<channelGroups>(count);
        for (unsigned c = 0; c < count; ++c)
            channels.push_back(std::make_shared<channelParams>(c, list, groups));
    }
    // learners[c] was created on processes[c]; each learner is detached from its own process
    // before either is released.
    ~presetChannels()
    {
        for (std::size_t c = 0; c < learners.size(); ++c)
            processes[c]->removeController(learners[c].get());
    }
};

// A monotonic clock that moves only when told.
struct manualClock {
    // Starting one hour past the clock's epoch leaves room for negative advances without going
    // below it.
    preset::clock::time_point t{std::chrono::hours(1)};
    std::function<preset::clock::time_point()> fn()
    {
        // The lambda captures this, so the manualClock must outlive any store holding fn().
        return [this] { return t; };
    }
    void advance(double seconds)
    {
        // Fractional seconds are converted to the clock's duration; advance(-1.0) moves time back
        // one second.
        t += std::chrono::duration_cast<preset::clock::duration>(std::chrono::duration<double>(seconds));
    }
};

inline std::string presetPath(unsigned n)
{
    // Slot n maps to P<n> in /mnt/fs, e.g. 100 becomes /mnt/fs/P100.
    return "/mnt/fs/P" + std::to_string(n);
}

inline std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as the empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWhole(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // next step.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The preset directory of the sandbox, emptied: the tests share one.
class presetStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        // ZEL_SANDBOX_STATE marks the sandbox; elsewhere the test is skipped before anything is
        // created or removed.
        if (!std::getenv("ZEL_SANDBOX_STATE"))
            GTEST_SKIP() << "writes /mnt/fs: runs inside zel-sandbox only";
        std::filesystem::create_directories("/mnt/fs");
        // Every entry goes, hidden files and directories included, while /mnt/fs itself stays.
        for (const auto& entry : std::filesystem::directory_iterator("/mnt/fs"))
            std::filesystem::remove_all(entry.path());
    }
};
