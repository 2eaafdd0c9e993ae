#pragma once

#include "design/designRecord.h"
#include "learn/zelLearn.h"
#include "zelaccel/zelProcess_c.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

constexpr unsigned testBands = 40;

// The learners' design here: the design record belongs to the unit (its
// construction starts the network watcher), so these host tests bring their own.
inline zelDesignState_t& testDesign()
{
    static zelDesignState_t design;
    return design;
}

// The design the processor sets up at start-up: 40 bands at 48 kHz.
inline void useDesign48k()
{
    std::lock_guard lock(designMutex);
    zelDesignState_t& design = testDesign();
    design.numBiquads = testBands + 2;
    design.computeDesign(48000.0);
    design.globalLearn = 1.0;
}

// A copy of the design values, for computing expectations without the lock.
inline zelFilterBank_t designCopy()
{
    std::lock_guard lock(designMutex);
    return testDesign();
}

// One channel as the processing controller sets it up: a learner on a
// process, attenuation -20 dB, bias 0, learning on, then reset.
struct learnerChannel {
    std::shared_ptr<zelProcess_c> process = std::make_shared<zelProcess_c>(testBands, &testDesign());
    std::shared_ptr<zelLearn_c> learner;

    learnerChannel()
    {
        useDesign48k();
        learner = createLearner(testBands, process, &testDesign());
        learner->setAtten(-20.0);
        learner->setBias(0.0);
        learner->setLearn(1.0);
        learner->reset();
    }
    ~learnerChannel()
    {
        // The process's controller set and the learner hold each other:
        // dropping the set's reference frees both.
        process->removeController(learner.get());
    }

    // One processing cycle: the processor's measurements, then the learner.
    // bandPowers are per band before the band normalisation.
    void cycle(const std::vector<float>& bandPowers, float extra = 1.0f, float level = 1.0f)
    {
        process->powers() = bandPowers;
        process->powerExtra() = extra;
        process->levelExtra() = level;
        learner->update();
    }
};

inline uint32_t bitsOf(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline uint64_t bitsOf(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
