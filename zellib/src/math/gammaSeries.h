// The fixed 28-term series of CGammaFunction, inline: the scalar lowergamma
// and the batched one each sum it in their own code. Internal to the gamma
// functions.
#pragma once

#include "math/vector4.h"

#include <cstring>

// sum of coeff[k] x^k, k = 0..27 (always all 28 terms), four terms per vector.
inline float seriesSum(const float (&coeff)[28], float x)
{
    const float x2 = x * x;
    const float x3 = x2 * x;
    const float x4 = x2 * x2;
    const v4sf step = splat(x4);
    v4sf power = {1.0f, x, x2, x3};
    v4sf sum = splat(0.0f);
#pragma GCC unroll 7
    for (int j = 0; j < 7; ++j) {
        v4sf c;
        std::memcpy(&c, &coeff[4 * j], sizeof c);
        sum += c * power;
        power *= step;  // unused after the last group
    }
    return ((sum[0] + sum[1]) + sum[2]) + sum[3];
}
