#pragma once

// What the benchmarks' main functions share: the sandbox check, the
// "--cycles N" form that callgrind runs, and a reporter that keeps each
// benchmark's time for ratios printed afterwards.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace benchMain {

// Whether /dev/mem is the sandbox's stand-in (a plain file); says so on
// standard error if not, so that nothing maps real physical memory.
inline bool insideSandbox(const char* program)
{
    struct stat st {};
    if (stat("/dev/mem", &st) == 0 && S_ISREG(st.st_mode))
        return true;
    std::fprintf(stderr, "%s maps the register space: run it inside the unit sandbox (zel-sandbox)\n", program);
    return false;
}

// N for "PROGRAM --cycles N [...]": N cycles and nothing else, for
// valgrind --tool=callgrind; -1 without that option.
inline long cyclesOption(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--cycles") == 0)
        return std::atol(argv[2]);
    return -1;
}

// The console report, and each benchmark's CPU time per iteration in
// nanoseconds by function name (the median where runs are repeated).
class timingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                nsPerIteration[run.run_name.function_name] =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A benchmark's time per iteration in nanoseconds; 0 if it did not run.
    double ns(const std::string& function) const
    {
        const auto it = nsPerIteration.find(function);
        return it == nsPerIteration.end() ? 0.0 : it->second;
    }

    // The reference's time over the subject's; 0 if either did not run.
    double ratio(const std::string& reference, const std::string& subject) const
    {
        return ns(reference) > 0 && ns(subject) > 0 ? ns(reference) / ns(subject) : 0.0;
    }

private:
    std::map<std::string, double> nsPerIteration;
};

// Runs the benchmarks the command line selects; false on an unknown option.
inline bool runBenchmarks(int argc, char** argv, timingReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

}  // namespace benchMain
