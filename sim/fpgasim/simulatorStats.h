// The FPGA simulator's counters as it writes them to
// $ZEL_SANDBOX_STATE/fpgasim.stats: one "name value" line each (interrupts,
// cycles, missed, unanswered, overruns, paused, finished), rewritten whole
// every second. Read by the load tool and the tests of the simulated unit.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

// The counters in the file at path (a simulator of a test's own writes them
// elsewhere).
inline std::map<std::string, long long> readSimulatorStats(const std::string& path)
{
    std::ifstream in(path);
    std::map<std::string, long long> stats;
    std::string name;
    long long value;
    while (in >> name >> value)
        stats[name] = value;
    return stats;
}

inline std::map<std::string, long long> readSimulatorStats()
{
    const char* state = std::getenv("ZEL_SANDBOX_STATE");
    return readSimulatorStats(std::string(state ? state : "/run/zelsandbox") + "/fpgasim.stats");
}
