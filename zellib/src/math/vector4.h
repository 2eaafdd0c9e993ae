// Four single-precision lanes in GCC's vector extension: SSE on x86,
// VFP/NEON on the Cortex-A9, IEEE-exact on both (no flush to zero). Internal
// to the gamma functions.
#pragma once

#include "math/fast.h"

#include <cstdint>

typedef float v4sf __attribute__((vector_size(16)));
// Lane masks of comparisons (all bits set or clear) and lane-wise integers.
typedef std::int32_t v4si __attribute__((vector_size(16)));
typedef std::uint32_t v4su __attribute__((vector_size(16)));

inline v4sf splat(float v)
{
    return v4sf{v, v, v, v};
}

namespace zelfast {

template <>
struct lanes<v4sf> {
    using Int = v4si;
    using Uint = v4su;
    static Int bits(v4sf x) { return reinterpret_cast<v4si>(x); }
    static v4sf fromBits(Uint b) { return reinterpret_cast<v4sf>(b); }
    static Uint toUnsigned(Int i) { return reinterpret_cast<v4su>(i); }
    static v4sf toFloat(Int i) { return __builtin_convertvector(i, v4sf); }
    static Int truncate(v4sf x) { return __builtin_convertvector(x, v4si); }  // toward zero
};

}  // namespace zelfast
