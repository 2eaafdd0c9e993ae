// Speed of the gamma functions against Boost.Math and the mathematics
// library, the cost of the filter-bank design, and the accuracy table over the
// learner's range. Prints the timings, then the ratios and the worst errors.
#include "design/designRecord.h"
#include "math/gamma.h"
#include "math/gammaAccuracy.h"
#include "support/benchMain.h"

#include <benchmark/benchmark.h>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One learner cycle of one channel: P of alpha + beta and of beta for the 40
// bands of the 48 kHz design, at arguments spread over both branches.
struct cycle_t {
    // Three arrays indexed alike: entry i is the gamma object for one evaluation, shapes[i] its
    // shape and xs[i] its argument, two entries per band in the order alpha + beta, then beta.
    std::vector<CGammaFunction> gammas;
    std::vector<float> shapes;
    std::vector<float> xs;
};

const cycle_t& learnerCycle()
{
    // A static local, so C++ initialises it once even across threads; every benchmark calls this
    // before its timed loop, so the design's cost never enters a timing.
    static const cycle_t cycle = [] {
        zelFilterBank_t design;
        design.numBiquads = 42;
        design.computeDesign(48000);
        cycle_t c;
        // The factors scale shape + 1 to both sides of it and are taken in turn across all
        // evaluations, not per band: evaluation 0 (band 0, alpha + beta) gets 0.02, evaluation 1
        // (band 0, beta) gets 0.3, and evaluation 8 starts over at 0.02.
        const float factors[] = {0.02f, 0.3f, 0.7f, 0.95f, 1.1f, 1.6f, 2.5f, 4.0f};
        int i = 0;
        for (const zelLearnCoeff_t& lc : design.lcoeff)
            for (float shape : {lc.alpha + lc.beta, lc.beta}) {
                // 2^-22, the value BM_Tlowergamma<float> passes as its eps.
                c.gammas.emplace_back(shape, 0x1p-22f);
                c.shapes.push_back(shape);
                c.xs.push_back((shape + 1) * factors[i++ % 8]);
            }
        return c;
    }();
    return cycle;
}

void perCycle(benchmark::State& state)
{
    // One item per evaluation, so every gamma benchmark reports evaluations per second whatever
    // one iteration does; it runs after the loop, when iterations() holds the final count.
    state.SetItemsProcessed(state.iterations() * learnerCycle().xs.size());
}

void BM_lowergamma(benchmark::State& state)
{
    const cycle_t& c = learnerCycle();
    // One call per evaluation; DoNotOptimize keeps each result, so the compiler can't drop the
    // call.
    for (auto _ : state)
        for (std::size_t i = 0; i < c.xs.size(); ++i)
            benchmark::DoNotOptimize(c.gammas[i].lowergamma(c.xs[i]));
    perCycle(state);
}
BENCHMARK(BM_lowergamma);

// The same evaluations four objects per vector, as the learner makes them.
void BM_lowergamma_batch(benchmark::State& state)
{
    const cycle_t& c = learnerCycle();
    std::vector<float> p(c.xs.size());
    for (auto _ : state) {
        // p is handed to the batch call as its working array, so it is refilled with the arguments
        // every iteration; the copy is timed along with the call.
        std::copy(c.xs.begin(), c.xs.end(), p.begin());
        lowergamma(c.gammas.data(), p.data(), p.size());
        // Makes the writes into p count as observed, so the batch call can't be removed.
        benchmark::ClobberMemory();
    }
    perCycle(state);
}
BENCHMARK(BM_lowergamma_batch);

// Each branch alone: the series at x = (shape + 1) / 2, the continued fraction at 2 (shape + 1).
void BM_lowergamma_branch(benchmark::State& state)
{
    const cycle_t& c = learnerCycle();
    // Arg 0 gives factor 0.5 and Arg 1 gives 2; for a shape of 3, x is 2 or 8.
    const float factor = state.range(0) == 0 ? 0.5f : 2.0f;
    std::vector<float> xs;
    for (float shape : c.shapes)
        xs.push_back((shape + 1) * factor);
    for (auto _ : state)
        for (std::size_t i = 0; i < xs.size(); ++i)
            benchmark::DoNotOptimize(c.gammas[i].lowergamma(xs[i]));
    perCycle(state);
    state.SetLabel(state.range(0) == 0 ? "series" : "continued fraction");
}
BENCHMARK(BM_lowergamma_branch)->Arg(0)->Arg(1);

template <class T>
void BM_Tlowergamma(benchmark::State& state)
{
    const cycle_t& c = learnerCycle();
    // Picks the tolerance from the type's size: float gets 2^-22, matching the objects above, and
    // double gets 1e-12.
    const T eps = sizeof(T) == sizeof(float) ? T(0x1p-22) : T(1e-12);
    for (auto _ : state)
        for (std::size_t i = 0; i < c.xs.size(); ++i)
            benchmark::DoNotOptimize(Tlowergamma<T>(c.shapes[i], c.xs[i], eps).value);
    perCycle(state);
}
BENCHMARK_TEMPLATE(BM_Tlowergamma, float);
BENCHMARK_TEMPLATE(BM_Tlowergamma, double);

template <class T>
void BM_boost_gamma_p(benchmark::State& state)
{
    const cycle_t& c = learnerCycle();
    for (auto _ : state)
        for (std::size_t i = 0; i < c.xs.size(); ++i)
            benchmark::DoNotOptimize(boost::math::gamma_p(T(c.shapes[i]), T(c.xs[i])));
    perCycle(state);
}
BENCHMARK_TEMPLATE(BM_boost_gamma_p, float);
BENCHMARK_TEMPLATE(BM_boost_gamma_p, double);

// 256 arguments in the range the learner keeps them (clamped to +-35).
std::vector<float> exponents()
{
    std::vector<float> v;
    for (int i = 0; i < 256; ++i)
        v.push_back(-35.0f + 70.0f * i / 255);
    return v;
}
std::vector<float> logArguments()
{
    std::vector<float> v;
    for (int i = 0; i < 256; ++i)
        v.push_back(std::exp(-30.0f + 60.0f * i / 255));
    return v;
}

template <class F>
void over(benchmark::State& state, const std::vector<float>& xs, F f)
{
    for (auto _ : state)
        for (float x : xs)
            benchmark::DoNotOptimize(f(x));
    state.SetItemsProcessed(state.iterations() * xs.size());
}

void BM_fastexp(benchmark::State& state)
{
    over(state, exponents(), [](float x) { return fastexp(x); });
}
void BM_std_exp(benchmark::State& state)
{
    over(state, exponents(), [](float x) { return std::exp(x); });
}
void BM_fastlog(benchmark::State& state)
{
    over(state, logArguments(), [](float x) { return fastlog(x); });
}
void BM_std_log(benchmark::State& state)
{
    over(state, logArguments(), [](float x) { return std::log(x); });
}
BENCHMARK(BM_fastexp);
BENCHMARK(BM_std_exp);
BENCHMARK(BM_fastlog);
BENCHMARK(BM_std_log);

void BM_computeDesign48k(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh design each iteration, so its construction is timed along with computeDesign;
        // DoNotOptimize on pmix keeps the result alive.
        zelFilterBank_t design;
        design.numBiquads = 42;
        design.computeDesign(48000);
        benchmark::DoNotOptimize(design.pmix.data());
    }
}
BENCHMARK(BM_computeDesign48k)->Unit(benchmark::kMillisecond);

// Keeps every run's time per iteration for the ratios.
void printRatios(const benchMain::timingReporter& times)
{
    struct ratio_t {
        const char* reference;
        const char* subject;
    };
    // Each ratio is the reference's time over the subject's, so a value above 1 means the subject
    // is faster; for example, 800 ns against 200 ns prints 4.00 x.
    const ratio_t ratios[] = {
        {"BM_boost_gamma_p<float>", "BM_lowergamma"},
        {"BM_boost_gamma_p<double>", "BM_lowergamma"},
        {"BM_Tlowergamma<float>", "BM_lowergamma"},
        {"BM_Tlowergamma<double>", "BM_lowergamma"},
        {"BM_lowergamma", "BM_lowergamma_batch"},
        {"BM_std_exp", "BM_fastexp"},
        {"BM_std_log", "BM_fastlog"},
    };
    std::printf("\nSpeed-up (reference time / subject time):\n");
    for (const ratio_t& r : ratios) {
        // Pairs whose ratio isn't positive are not printed.
        if (const double speedUp = times.ratio(r.reference, r.subject); speedUp > 0)
            std::printf("  %-26s / %-19s %8.2f x\n", r.reference, r.subject, speedUp);
    }
    // An iteration of BM_lowergamma is one channel's 80 evaluations; its ns per iteration divided
    // by 1e3 gives microseconds, so 4000 ns prints 4.00 us.
    if (const double cycle = times.ns("BM_lowergamma"); cycle > 0)
        std::printf("  one channel's 80 lowergamma calls per learn block: %.2f us\n", cycle / 1e3);
}

void printAccuracy()
{
    using namespace gammaAccuracy;
    const auto P = [](double a, double x) { return boost::math::gamma_p(a, x); };
    const auto Q = [](double a, double x) { return boost::math::gamma_q(a, x); };
    // Pf and Qf round a and x to float before the double Boost call, so the float functions are
    // judged against the inputs they actually see rather than the unrounded ones.
    const auto Pf = [](double a, double x) { return boost::math::gamma_p(double(float(a)), double(float(x))); };
    const auto Qf = [](double a, double x) { return boost::math::gamma_q(double(float(a)), double(float(x))); };
    struct row_t {
        const char* function;
        const char* measure;
        worst_t worst;
    };
    // Every row's scan runs while this array is built, before anything is printed.
    const row_t rows[] = {
        {"CGammaFunction::lowergamma", "rel",
         overLearnerRange([](double a, double x) { return CGammaFunction(a, 0x1p-22f).lowergamma(x); }, Pf)},
        {"CGammaFunction::uppergamma", "rel",
         overLearnerRange([](double a, double x) { return CGammaFunction(a, 0x1p-22f).uppergamma(x); }, Qf)},
        {"Tlowergamma<float> eps 1e-7", "rel",
         overLearnerRange([](double a, double x) { return Tlowergamma<float>(a, x, 1e-7f).value; }, Pf)},
        {"Tuppergamma<float> eps 1e-7", "rel",
         overLearnerRange([](double a, double x) { return Tuppergamma<float>(a, x, 1e-7f).value; }, Qf)},
        {"Tlowergamma<double> eps 1e-15", "rel",
         overLearnerRange([](double a, double x) { return Tlowergamma<double>(a, x, 1e-15).value; }, P)},
        {"Tuppergamma<double> eps 1e-15", "rel",
         overLearnerRange([](double a, double x) { return Tuppergamma<double>(a, x, 1e-15).value; }, Q)},
        {"digamma(float), 0.5..20", "rel/max(1,|psi|)",
         overInterval([](double x) { return digamma(float(x)); },
                      [](double x) { return boost::math::digamma(double(float(x))); }, 0.5, 20, false, 1)},
        {"digamma(double), 0.5..20", "rel/max(1,|psi|)",
         overInterval([](double x) { return digamma(x); }, [](double x) { return boost::math::digamma(x); }, 0.5,
                      20, false, 1)},
        {"fastexp, -87..88", "rel",
         overInterval([](double x) { return fastexp(float(x)); }, [](double x) { return std::exp(double(float(x))); },
                      -87, 88, false, 0)},
        {"fastlog, 1e-37..1e38", "abs",
         overInterval([](double x) { return fastlog(float(x)); }, [](double x) { return std::log(double(float(x))); },
                      1e-37, 1e38, true, 1)},
    };
    std::printf("\nWorst error over the learner's range (shapes 0.5..16, 3 and alpha + 3; x from 0 to "
                "3 (shape + 1) + 10), references Boost.Math and the mathematics library in double:\n");
    std::printf("  %-32s %-17s %12s   at\n", "function", "measure", "worst");
    for (const row_t& r : rows) {
        std::printf("  %-32s %-17s %12.3g   ", r.function, r.measure, r.worst.error);
        // A zero a prints no shape, only x.
        if (r.worst.a != 0)
            std::printf("shape %-7.4g ", r.worst.a);
        std::printf("x %.6g\n", r.worst.x);
    }
}

}  // namespace

// The accuracy scans run after the benchmarks and are untimed; a failed benchmark run returns 1
// and prints neither table.
int main(int argc, char** argv)
{
    benchMain::timingReporter times;
    if (!benchMain::runBenchmarks(argc, argv, times))
        return 1;
    printRatios(times);
    printAccuracy();
    return 0;
}
