// One full processing cycle of the unit: the processor's register exchange
// for 8 channels and the 8 learners' updates, with new band powers in the
// FPGA's measurement registers every cycle. Maps the register space: run it
// inside the unit sandbox.
//
//   learnCycle_bench                 Google Benchmark
//   learnCycle_bench --cycles N      N cycles and nothing else, for callgrind
#include "blocks.h"

#include "learn/zelLearn.h"
#include "zelaccel/zelProcess_i.h"
#include "zelaccel/zelProcessor_c.h"
#include "zelmmap/registerMap.h"
#include "support/benchMain.h"
#include "zelmmap/zelmmap.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t bands = 40;
constexpr uint32_t channels = 8;

struct unit {
    zelProcessor_c<2> processor{bands, 48000.0, channels, zelRegisterMap::registerBase};
    // The FPGA's side of the measurement windows.
    zelMMap<0, float> powers{zelRegisterMap::registerBase + zelRegisterMap::bandPowersOffset,
                             zelRegisterMap::bandPositions, channels};
    zelMMap<0, float> levels{zelRegisterMap::registerBase + zelRegisterMap::bandLevelsOffset,
                             zelRegisterMap::bandPositions, channels};
    std::vector<std::shared_ptr<zelLearn_c>> learners;
    std::vector<std::vector<float>> blocks;
    unsigned next = 0;

    unit()
    {
        for (uint32_t c = 0; c < channels; ++c) {
            learners.push_back(createLearner(bands, processor.get_zelProcess(c)));
            learners.back()->setAtten(-20.0);
            learners.back()->setBias(0.0);
            learners.back()->setLearn(1.0);
        }
        processor.initialise();
        std::lock_guard<std::mutex> lock(designMutex);
        blocks = benchBlocks(designRecord(), 64);
    }
    ~unit()
    {
        for (uint32_t c = 0; c < channels; ++c)
            processor.get_zelProcess(c)->removeController(learners[c].get());
    }

    // A new block in the measurement registers (as block sums over the 240
    // samples of a learn block), then the cycle.
    void cycle()
    {
        for (uint32_t c = 0; c < channels; ++c) {
            const std::vector<float>& block = blocks[(next + 5 * c) % blocks.size()];
            for (uint32_t b = 0; b < bands; ++b) {
                powers.write(b, c, block[b] * 240.0f);
                levels.write(b, c, block[b]);
            }
            powers.write(zelRegisterMap::extraMeasurementPosition, c, 1.0);
            levels.write(zelRegisterMap::extraMeasurementPosition, c, 0.1);
        }
        ++next;
        processor.processBlock();
    }
};

void processBlockWithLearners(benchmark::State& state)
{
    unit u;
    for (auto _ : state)
        u.cycle();
}
BENCHMARK(processBlockWithLearners)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!benchMain::insideSandbox("learnCycle_bench"))
        return 1;
    if (const long cycles = benchMain::cyclesOption(argc, argv); cycles >= 0) {
        unit u;
        for (long n = cycles; n > 0; --n)
            u.cycle();
        return 0;
    }
    benchMain::timingReporter times;
    return benchMain::runBenchmarks(argc, argv, times) ? 0 : 1;
}
