// One channel's learner update (40 bands), and the learner's arithmetic
// computed once with the fast functions and once with the mathematics
// library and Boost.Math in their place: the reference the fast path is
// measured against.
//
//   learn_bench                       Google Benchmark, prints the ratio
//   learn_bench --cycles N [variant]  N updates and nothing else, for
//                                     callgrind (variant: update, fast,
//                                     reference)
#include "blocks.h"

#include "learn/levels.h"
#include "learn/output.h"
#include "learn/posterior.h"
#include "learn/statistics.h"
#include "learn/zelLearn.h"
#include "support/benchMain.h"
#include "zelaccel/zelProcess_c.h"

#include <benchmark/benchmark.h>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr unsigned bands = 40;
constexpr unsigned blockCount = 64;

struct referenceMath {
    static float exp(float x) { return std::exp(x); }
    static float log(float x) { return std::log(x); }
    static float pow(float a, float b) { return std::pow(a, b); }
    static void lowergamma(const CGammaFunction* g, float* x, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            x[i] = boost::math::gamma_p(g[i].alpha, x[i]);
    }
};

// The learner's design, its own rather than the unit's design record (whose
// construction starts the network watcher): this benchmark runs on the host.
zelDesignState_t& design48k()
{
    static zelDesignState_t design = [] {
        zelDesignState_t d;
        d.numBiquads = bands + 2;
        d.computeDesign(48000.0);
        return d;
    }();
    return design;
}

// The learner as the processing controller sets it up.
struct channel {
    std::shared_ptr<zelProcess_c> process = std::make_shared<zelProcess_c>(bands, &design48k());
    std::shared_ptr<zelLearn_c> learner;
    std::vector<std::vector<float>> blocks = benchBlocks(design48k(), blockCount);
    unsigned next = 0;

    channel()
    {
        learner = createLearner(bands, process, &design48k());
        learner->setAtten(-20.0);
        learner->setBias(0.0);
        learner->setLearn(1.0);
        learner->reset();
        process->powerExtra() = 1.0f;
        process->levelExtra() = 1e-3f;
    }
    ~channel() { process->removeController(learner.get()); }

    void cycle()
    {
        process->powers() = blocks[next++ % blockCount];
        learner->update();
    }
};

// The per-band arithmetic of one update (scaling, posterior, statistics,
// levels, thresholds, weights, scales) without the readings and the lock,
// on either set of functions.
template <typename Math>
struct learnerArithmetic {
    const zelFilterBank_t& design = design48k();
    std::vector<std::vector<float>> blocks = benchBlocks(design, blockCount);
    std::vector<CGammaFunction> gammaAlphaBeta, gammaBeta;
    std::vector<LearnedStats> stats, statsPrev;
    std::vector<float> y, probNoise, probSignal, logNoise, logSignal, logThreshold, weight, scale, bias, atten, attenRatio;
    unsigned next = 0;

    learnerArithmetic()
        : stats(bands, initialStats(design)),
          statsPrev(stats),
          y(bands),
          probNoise(bands),
          probSignal(bands),
          logNoise(bands),
          logSignal(bands),
          logThreshold(bands),
          weight(bands),
          scale(bands),
          bias(bands, 0.0f),
          atten(bands, -20.0f),
          attenRatio(bands)
    {
        for (const zelLearnCoeff_t& c : design.lcoeff) {
            gammaAlphaBeta.emplace_back(c.alpha + c.beta, 2.384185791015625e-07f);
            gammaBeta.emplace_back(c.beta, 2.384185791015625e-07f);
        }
        levelsStep(design, {stats, logNoise, logSignal});
        // Once, as the learner does when the setting changes.
        attenuationRatios<Math>(atten, attenRatio);
    }

    void cycle()
    {
        const std::vector<float>& raw = blocks[next++ % blockCount];
        for (unsigned i = 0; i < bands; ++i)
            y[i] = raw[i] * static_cast<float>(design.pmix[i].K);
        posteriorStep<Math>(design, {gammaAlphaBeta, gammaBeta, y, logNoise, logSignal, probNoise, probSignal});
        statisticsStep(design, {false, true, 1.0f, y, probNoise, probSignal, stats, statsPrev});
        levelsStep(design, {stats, logNoise, logSignal});
        outputStep<Math>(design, {logNoise, logSignal, bias, attenRatio, logThreshold, weight, scale});
        benchmark::DoNotOptimize(scale.data());
        benchmark::DoNotOptimize(weight.data());
    }
};

void update(benchmark::State& state)
{
    channel ch;
    for (auto _ : state)
        ch.cycle();
}
BENCHMARK(update);

template <typename Math>
void arithmetic(benchmark::State& state)
{
    learnerArithmetic<Math> learner;
    for (auto _ : state)
        learner.cycle();
}
BENCHMARK_TEMPLATE(arithmetic, fastMath);
BENCHMARK_TEMPLATE(arithmetic, referenceMath);

// Prints how many times slower the reference arithmetic is (CPU time: the
// machine may be shared).
template <typename Learner>
void runCycles(long cycles)
{
    Learner learner;
    for (long n = 0; n < cycles; ++n)
        learner.cycle();
}

}  // namespace

int main(int argc, char** argv)
{
    if (const long cycles = benchMain::cyclesOption(argc, argv); cycles >= 0) {
        const std::string variant = argc >= 4 ? argv[3] : "update";
        if (variant == "update")
            runCycles<channel>(cycles);
        else if (variant == "fast")
            runCycles<learnerArithmetic<fastMath>>(cycles);
        else if (variant == "reference")
            runCycles<learnerArithmetic<referenceMath>>(cycles);
        else
            return 2;
        return 0;
    }
    benchMain::timingReporter times;
    if (!benchMain::runBenchmarks(argc, argv, times))
        return 1;
    if (const double ratio = times.ratio("arithmetic<referenceMath>", "arithmetic<fastMath>"); ratio > 0)
        std::printf("reference (libm + Boost.Math) / fast functions: %.2f\n", ratio);
    return 0;
}
