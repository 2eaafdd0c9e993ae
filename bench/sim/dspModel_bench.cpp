// The model of the DSP: one learn block of all 8 channels, coefficients as
// the real processor loads them. Maps the register space: run it inside the
// unit sandbox. The counter audio_s_per_s is the real-time factor on one core.
#include "dspModel.h"
#include "support/benchMain.h"
#include "dspRegisters.h"
#include "zelaccel/zelProcess_i.h"
#include "zelaccel/zelProcessor_c.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <vector>

namespace {

void BM_modelBlock8Channels(benchmark::State& state)
{
    using namespace fpgasim;
    const int memFd = open("/dev/mem", O_RDWR);
    zelProcessor_c<2> processor(bands, sampleRate, channels, 0x41200000);
    // Weights that take effect, so the gain path does its full work.
    for (unsigned c = 0; c < channels; ++c) {
        processor.get_zelProcess(c)->fillWeights(0.1);
        processor.get_zelProcess(c)->fillScales(1.0);
    }
    processor.initialise();
    DspRegisters registers(memFd);
    DspModel model;
    registers.loadModel(model);

    std::mt19937 random(1);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<float> in(blockSamples * channels * 16), out(blockSamples * channels);
    for (auto& v : in)
        v = normal(random);
    BlockMeasurement measurement;
    size_t block = 0;
    for (auto _ : state) {
        model.processBlock(in.data() + (block++ % 16) * blockSamples * channels, out.data(), measurement);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(measurement);
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(double(state.iterations()) * blockSeconds,
                                                         benchmark::Counter::kIsRate);
    close(memFd);
}
BENCHMARK(BM_modelBlock8Channels);

} // namespace

int main(int argc, char** argv)
{
    if (!benchMain::insideSandbox(argv[0]))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
