// Request threads change the settings and read the readings while the
// processing thread runs update(); under ThreadSanitizer this shows the
// learner free of data races.
#include "learnerFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST(LearnThreads, SettingsAndReadingsWhileCyclesRun)
{
    learnerChannel ch;
    std::atomic<bool> running{true};
    // The processing thread runs 3000 cycles and clears running only after the last one, which is
    // what lets the request loop below know when the overlap is over.
    std::thread processing([&] {
        std::vector<float> quiet(testBands, 1e-4f), loud(testBands, 1e-1f);
        for (int block = 0; block < 3000; ++block) {
            // Blocks 0, 4, 8, … get the loud powers (1e-1) and the other three of every four the
            // quiet ones (1e-4), so the learner keeps seeing its level change.
            ch.process->powers() = block % 4 ? quiet : loud;
            ch.learner->update();
        }
        running = false;
    });

    // One request thread at a time, as the request lock guarantees.
    const std::vector<LearnedStats> preset(testBands, LearnedStats{-0.5f, 0.1f, -0.3f, 0.1f});
    double sink = 0.0;
    // Rounds go on as long as the cycles run, with at least 20 even if processing has already
    // finished, so setters and getters keep overlapping update().
    for (int round = 0; running || round < 20; ++round) {
        // The band index cycles 0..5, so every round touches one per-band setting and reading.
        const int g = round % 6;
        // The global bias sweeps -10..10 and the attenuation 0..-20: round 25 gives 25 % 21 = 4,
        // so a bias of -6 and an attenuation of -4.
        sink += ch.learner->setBias(round % 21 - 10.0) + ch.learner->setAtten(-(round % 21));
        sink += ch.learner->setBandBias(g, 3.0) + ch.learner->setBandAtten(g, -12.0);
        sink += ch.learner->getBias() + ch.learner->getAtten() + ch.learner->getBandBias(g) +
                ch.learner->getBandAtten(g);
        sink += ch.learner->getLevelPeak() + ch.learner->getNoiseLevel() + ch.learner->getActivityMin() +
                ch.learner->getActivityMedian();
        sink += ch.learner->getBandLevelPeak(g) + ch.learner->getBandNoiseLevel(g) +
                ch.learner->getBandActivityMin(g) + ch.learner->getBandActivityMedian(g);
        sink += ch.learner->getLearnedData()[g].dNoise;
        // Preset stats replace the learned data on round 0 and every 50th round after it, while
        // update() may be using them.
        if (round % 50 == 0)
            ch.learner->setLearnedData(preset);
        if (round % 70 == 0)
            ch.learner->restartLearning();
        // Learning is switched off on every third round (round % 3 == 0) and on otherwise.
        ch.learner->setLearn(round % 3 ? 1.0 : 0.0);
        sink += ch.learner->getLearn();
    }
    processing.join();
    // After join() the reading no longer races, and it must not have become NaN through the
    // concurrent changes.
    EXPECT_FALSE(std::isnan(ch.learner->getNoiseLevel()));
    // Every returned value feeds sink, so each call's result is used, and the test requires the
    // total to be nonzero.
    EXPECT_NE(sink, 0.0);
}
