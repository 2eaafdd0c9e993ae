#pragma once

#include "math/gamma.h"

#include <cstddef>

// The single-precision functions of the learner's real-time steps: the fast
// approximations and the precomputed incomplete gamma. The steps take them as
// a template parameter so that the same arithmetic can also run on the
// mathematics library, as a reference for accuracy and speed.
struct fastMath {
    static float exp(float x) { return fastexp(x); }
    static float log(float x) { return fastlog(x); }
    static float pow(float a, float b) { return fastpow(a, b); }
    // x[i] = P(g[i].alpha, x[i]), i < n.
    static void lowergamma(const CGammaFunction* g, float* x, std::size_t n) { ::lowergamma(g, x, n); }
};
