// One processing cycle of the processor (8 channels x 40 bands, controllers
// that do nothing): the register exchange and the lock traffic alone. The
// reference is the 5 ms between two block interrupts at 48 kHz.
//
//   fpga_bench [benchmark options]   times processBlock
//   fpga_bench --cycles N            runs N cycles and nothing else, for
//                                    valgrind --tool=callgrind --toggle-collect='*processBlock*'
#include "support/benchMain.h"
#include "zelaccel/zelController_i.h"
#include "zelaccel/zelProcess_i.h"
#include "zelaccel/zelProcessor_c.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr double interruptPeriodSeconds = 240.0 / 48000.0;

// The processor loaded as at start-up, one do-nothing controller per channel.
class loadedProcessor {
public:
    loadedProcessor() : processor(40, 48000.0, 8, 0x41200000)
    {
        for (uint32_t c = 0; c < 8; ++c) {
            auto process = processor.get_zelProcess(c);
            controllers.push_back(std::make_shared<zelController_i>(process));
            process->addController(controllers.back());
            process->fillScales(0.5);
            process->fillWeights(0.25);
        }
        processor.initialise();
    }

    ~loadedProcessor()
    {
        for (uint32_t c = 0; c < 8; ++c)
            processor.get_zelProcess(c)->removeController(controllers[c].get());
    }

    zelProcessor_c<2> processor;
    std::vector<std::shared_ptr<zelController_i>> controllers;
};

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void processBlock(benchmark::State& state)
{
    loadedProcessor loaded;
    const double start = threadCpuSeconds();
    for (auto _ : state)
        loaded.processor.processBlock();
    const double perCycle = (threadCpuSeconds() - start) / static_cast<double>(state.iterations());

    char label[64];
    std::snprintf(label, sizeof label, "%.4f%% of the 5 ms interrupt period", 100.0 * perCycle / interruptPeriodSeconds);
    state.SetLabel(label);
}
BENCHMARK(processBlock)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!benchMain::insideSandbox("fpga_bench"))
        return 1;
    if (const long cycles = benchMain::cyclesOption(argc, argv); cycles >= 0) {
        loadedProcessor loaded;
        for (long n = cycles; n > 0; --n)
            loaded.processor.processBlock();
        return 0;
    }
    benchMain::timingReporter times;
    return benchMain::runBenchmarks(argc, argv, times) ? 0 : 1;
}
