// fastlog, fastexp and fastpow: single-precision approximations used in place
// of the mathematics library on the real-time path. Part of gamma.h, the
// public header; the vector form for four lanes is in vector4.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace zelfast {

// What the polynomials need of their type: bit access and integer
// conversions, per lane. Specialised for float here and for the 4-lane
// vector in vector4.h; each lane of a vector computes the scalar operations
// in the scalar order, so it gives the scalar result bit for bit.
template <typename F>
struct lanes;

template <>
struct lanes<float> {
    using Int = std::int32_t;
    using Uint = std::uint32_t;
    static Int bits(float x)
    {
        Int b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    }
    static float fromBits(Uint b)
    {
        float x;
        std::memcpy(&x, &b, sizeof x);
        return x;
    }
    static Uint toUnsigned(Int i) { return static_cast<Uint>(i); }
    static float toFloat(Int i) { return static_cast<float>(i); }
    static Int truncate(float x) { return static_cast<Int>(x); }  // toward zero
};

// Natural logarithm for x > 0: exponent by bit manipulation, a degree-7
// polynomial of the mantissa m in [1, 2). Other arguments give garbage, never
// undefined behaviour.
template <typename F>
inline F log(F x)
{
    using L = lanes<F>;
    const typename L::Int bits = L::bits(x);
    const typename L::Int e = (bits >> 23) - 127;  // arithmetic shift of the signed bits
    const F m = L::fromBits(L::toUnsigned(bits) - L::toUnsigned(e) * 0x800000u);
    const F m2 = m * m;
    const F m4 = m2 * m2;
    const F p = ((-2.295615f + 5.1759124f * m) + (-5.686926f + 4.584459f * m) * m2) +
                ((-2.4707117f + 0.844007f * m) + (-0.16525355f + 0.014127822f * m) * m2) * m4;
    return p + L::toFloat(e) * 0.6931472f;
}

// Exponential for -87 <= x <= 88: e^x = 2^k e^r with k = trunc(x log2 e), a
// degree-7 polynomial of r, and k added to the exponent bits. Outside that
// range the exponent trick wraps; callers saturate first.
template <typename F>
inline F expInRange(F x)
{
    using L = lanes<F>;
    const typename L::Int k = L::truncate(x * 1.442695f);
    const F r = x - L::toFloat(k) * 0.6931472f;
    const F r2 = r * r;
    const F r4 = r2 * r2;
    const F q = ((1.0f + 1.0000001f * r) + (0.5000006f + 0.1666657f * r) * r2) +
                ((0.04165989f + 0.008336937f * r) + (0.0014122663f + 0.00019578093f * r) * r2) * r4;
    return L::fromBits(L::toUnsigned(L::bits(q)) + L::toUnsigned(k) * 0x800000u);
}

constexpr float expLowest = -87.0f;  // below: +0
constexpr float expHighest = 88.0f;  // above: +infinity

}  // namespace zelfast

// Natural logarithm for x > 0 (zelfast::log).
inline float fastlog(float x)
{
    return zelfast::log(x);
}

// Exponential; saturates outside the range where the exponent trick is
// valid: x < -87 gives +0, x > 88 gives +infinity, NaN gives NaN.
inline float fastexp(float x)
{
    if (!(x >= zelfast::expLowest && x <= zelfast::expHighest)) {
        if (x < zelfast::expLowest)
            return 0.0f;
        if (x > zelfast::expHighest)
            return std::numeric_limits<float>::infinity();
        return x;  // NaN
    }
    return zelfast::expInRange(x);
}

// a^b = fastexp(fastlog(a) * b), a > 0.
inline float fastpow(float a, float b)
{
    return fastexp(fastlog(a) * b);
}
