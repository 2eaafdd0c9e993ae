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

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t bands = 40;
constexpr uint32_t channels = 8;

// A measurement window mapped as the FPGA sees it.
struct registerWindow {
    explicit registerWindow(uint32_t offset)
    {
        const int fd = open("/dev/mem", O_RDWR);
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                       static_cast<off_t>(zelRegisterMap::registerBase + offset));
        if (fd == -1 || p == MAP_FAILED) {
            std::perror("/dev/mem");
            std::exit(1);
        }
        close(fd);
        words = p;
    }
    ~registerWindow() { munmap(words, size); }
    static constexpr std::size_t size = zelRegisterMap::bandPositions * channels * 4;
    void* words;
};

struct unit {
    zelProcessor_c<2> processor{bands, 48000.0, channels, zelRegisterMap::registerBase};
    std::vector<std::shared_ptr<zelLearn_c>> learners;
    // The FPGA's side of the measurement windows: one register image of each
    // per cycle of the rotation, copied in whole, so that the counts of a
    // cycle hold next to nothing but the processor's and the learners' work.
    static constexpr std::size_t windowWords = zelRegisterMap::bandPositions * channels;
    static constexpr unsigned rotation = 64;
    registerWindow powers{zelRegisterMap::bandPowersOffset};
    registerWindow levels{zelRegisterMap::bandLevelsOffset};
    std::vector<float> powerImages;
    std::vector<float> levelImages;
    unsigned next = 0;

    unit() : powerImages(rotation * windowWords), levelImages(rotation * windowWords)
    {
        for (uint32_t c = 0; c < channels; ++c) {
            learners.push_back(createLearner(bands, processor.get_zelProcess(c)));
            learners.back()->setAtten(-20.0);
            learners.back()->setBias(0.0);
            learners.back()->setLearn(1.0);
        }
        processor.initialise();
        std::vector<std::vector<float>> blocks;
        {
            std::lock_guard lock(designMutex);
            blocks = benchBlocks(designRecord(), rotation);
        }
        // Block sums over the 240 samples of a learn block, IEEE single
        // values as the FPGA writes them; channel c is 5 c blocks ahead.
        for (unsigned n = 0; n < rotation; ++n) {
            float* p = &powerImages[n * windowWords];
            float* l = &levelImages[n * windowWords];
            for (uint32_t c = 0; c < channels; ++c) {
                const std::vector<float>& block = blocks[(n + 5 * c) % rotation];
                for (uint32_t b = 0; b < bands; ++b) {
                    p[b * channels + c] = block[b] * 240.0f;
                    l[b * channels + c] = block[b];
                }
                p[zelRegisterMap::extraMeasurementPosition * channels + c] = 1.0f;
                l[zelRegisterMap::extraMeasurementPosition * channels + c] = 0.1f;
            }
        }
    }
    ~unit()
    {
        for (uint32_t c = 0; c < channels; ++c)
            processor.get_zelProcess(c)->removeController(learners[c].get());
    }

    // A new block in the measurement registers, then the cycle.
    void cycle()
    {
        std::memcpy(powers.words, &powerImages[next * windowWords], windowWords * 4);
        std::memcpy(levels.words, &levelImages[next * windowWords], windowWords * 4);
        next = (next + 1) % rotation;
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
