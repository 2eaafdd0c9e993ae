#pragma once

// Counts heap allocations made by the current process while a piece of code
// runs: the real-time path must make none. Linking this replaces the global
// operator new, so it belongs only in a test binary of its own.
#include <utility>

namespace allocationCounter {

void start();
long stop();  // allocations since start()

template <typename Body>
long count(Body&& body)
{
    start();
    std::forward<Body>(body)();
    return stop();
}

}  // namespace allocationCounter
