// Arbitrary bytes as a preset file: the name the store would list, and a
// recall into eight learners followed by a few processing cycles. Whatever
// the file holds, the name must be one the list answers can carry, and every
// learner must be left with finite settings and learned data and keep
// writing finite scales and weights.
#include "design/designRecord.h"
#include "learn/zelLearn.h"
#include "presets/presetDocument.h"
#include "presets/presetFile.h"
#include "zelaccel/zelProcess_c.h"
#include "zelchannelctrl/displayName.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr unsigned bands = 40;

struct unit {
    // A design of its own: the process-wide record would start the network
    // watcher, and fuzzing runs on the host.
    zelDesignState_t design;
    std::vector<std::shared_ptr<zelProcess_c>> processes;
    std::vector<std::shared_ptr<zelLearn_c>> learners;
    channelList channels;

    unit()
    {
        {
            std::lock_guard lock(designMutex);
            design.numBiquads = bands + 2;
            design.computeDesign(48000.0);
        }
        std::vector<std::shared_ptr<zelLearn_i>> list;
        for (unsigned c = 0; c < 8; ++c) {
            processes.push_back(std::make_shared<zelProcess_c>(bands, &design));
            learners.push_back(createLearner(bands, processes.back(), &design));
            learners.back()->setAtten(-20.0);
            learners.back()->setLearn(1.0);
            learners.back()->reset();
            list.push_back(learners.back());
        }
        auto groups = std::make_shared<channelGroups>(8);
        for (unsigned c = 0; c < 8; ++c)
            channels.push_back(std::make_shared<channelParams>(c, list, groups));
    }
    ~unit()
    {
        // A process and its learner hold each other.
        for (std::size_t c = 0; c < learners.size(); ++c)
            processes[c]->removeController(learners[c].get());
    }
};

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static unit u;
    // The store reads no more of a file than this.
    const std::string text(reinterpret_cast<const char*>(data), size < presetFileLimit ? size : presetFileLimit);

    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* root = parsePreset(doc, text);
    check(isDisplayName(presetName(root)));
    applyPreset(root, u.channels);

    // Learning channels learn from a block, frozen ones keep what the
    // recall gave them.
    for (std::size_t c = 0; c < u.learners.size(); ++c) {
        for (int cycle = 0; cycle < 3; ++cycle) {
            std::vector<float>& powers = u.processes[c]->powers();
            for (std::size_t b = 0; b < powers.size(); ++b)
                powers[b] = 1e-3f * static_cast<float>(b + 1 + cycle);
            u.processes[c]->powerExtra() = 1.0f;
            u.learners[c]->update();
        }
        for (unsigned b = 0; b < bands; ++b)
            check(std::isfinite(u.processes[c]->getScale(int32_t(b))) &&
                  std::isfinite(u.processes[c]->getWeight(int32_t(b))));
    }

    for (auto& ch : u.channels) {
        for (int b = 0; b < channelParams::bandGroups; ++b)
            check(std::isfinite(ch->getBandBias(b)) && std::isfinite(ch->getBandAtten(b)));
        for (const LearnedStats& s : ch->getLearnedData())
            check(std::isfinite(s.n1Noise) && std::isfinite(s.dNoise) && std::isfinite(s.n1Signal) &&
                  std::isfinite(s.dSignal));
    }
    return 0;
}
