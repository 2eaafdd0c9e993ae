// Gamma-function library of the noise learner and the filter-bank design.
//
//   Tlowergamma / Tuppergamma   regularised incomplete gamma functions P(a, x)
//                               and Q(a, x) = 1 - P(a, x), float and double,
//                               by power series (x < a + 1) or continued fraction
//   CGammaFunction              P(alpha, x) for one fixed shape alpha, fast, in
//                               single precision: what the learner calls on the
//                               real-time thread
//   digamma                     psi(x), float and double
//   fastlog / fastexp / fastpow single-precision approximations used in place of
//                               the mathematics library on the real-time path
//
// Every result is bit-identical on x86 and on the Cortex-A9 (no fused
// multiply-add, no fast-math; the arithmetic order below is fixed).
// Violated preconditions and non-convergence end the program through assert().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

template <typename T>
struct CIncompleteGammaResult {
    T value;    // the function value
    T lngamma;  // lnGamma(a) as computed by the function (the _p variants leave it 0)
};

// P(a, x) and lnGamma(a). Requires x >= 0 and a > 0; eps is the relative tolerance.
template <typename T>
CIncompleteGammaResult<T> Tlowergamma(T a, T x, T eps);
// Q(a, x) and lnGamma(a).
template <typename T>
CIncompleteGammaResult<T> Tuppergamma(T a, T x, T eps);
// The same with lnGamma(a) supplied as lga; only `value` is set.
template <typename T>
CIncompleteGammaResult<T> Tlowergamma_p(T a, T x, T lga, T eps);
template <typename T>
CIncompleteGammaResult<T> Tuppergamma_p(T a, T x, T lga, T eps);

extern template CIncompleteGammaResult<float> Tlowergamma<float>(float, float, float);
extern template CIncompleteGammaResult<double> Tlowergamma<double>(double, double, double);
extern template CIncompleteGammaResult<float> Tuppergamma<float>(float, float, float);
extern template CIncompleteGammaResult<double> Tuppergamma<double>(double, double, double);
extern template CIncompleteGammaResult<float> Tlowergamma_p<float>(float, float, float, float);
extern template CIncompleteGammaResult<double> Tlowergamma_p<double>(double, double, double, double);
extern template CIncompleteGammaResult<float> Tuppergamma_p<float>(float, float, float, float);
extern template CIncompleteGammaResult<double> Tuppergamma_p<double>(double, double, double, double);

// P(alpha, x) for one shape alpha, in single precision with precomputed series
// coefficients, a fixed 28-term series in 4-lane vector arithmetic and a short
// continued fraction. A plain value: copy it, keep it in vectors. Nothing
// allocates.
class CGammaFunction {
public:
    // Asserts "alpha > 0" and "eps > 0".
    CGammaFunction(float alpha, float eps);

    // sum of c_k x^k, k = 0..27 (always all 28 terms).
    float gseries(float x) const;
    // Lentz continued fraction h for alpha and x, two terms per pass, at most 20
    // passes. FPMIN = 2^-126 / eps is fixed by the first object that evaluates
    // it and shared by all objects of the process afterwards.
    float gcontinuedfraction(float x) const;
    // P(alpha, x); x itself for x <= 0 (so 0 for x = 0).
    float lowergamma(float x) const;
    // Q(alpha, x); 1 - x for x <= 0 (so 1 for x = 0).
    float uppergamma(float x) const;
    // scale * exp(alpha ln x - x - lnGamma(alpha)) with the fast functions; quiet
    // NaN for x = 0.
    float prefactor(float x, float scale) const;

    float alpha;        // the shape, > 0
    float eps;          // tolerance of the continued fraction, > 0
    float lgammaalpha;  // lnGamma(alpha), single precision
    alignas(16) float coeff[28];  // c_k = 1 / (alpha (alpha + 1) ... (alpha + k))
};

// x[i] = g[i].lowergamma(x[i]) for i < n, bit for bit. On x86 four objects
// per vector: the continued fraction runs in all four lanes until every one
// of them has converged. Elsewhere one object at a time.
void lowergamma(const CGammaFunction* g, float* x, std::size_t n);

double digamma(double x);
float digamma(float x);

namespace zelfast {
inline std::int32_t bitsOf(float x)
{
    std::int32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
inline float floatOf(std::uint32_t b)
{
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}
}  // namespace zelfast

// Natural logarithm for x > 0: exponent by bit manipulation, a degree-7
// polynomial of the mantissa m in [1, 2). Other arguments give garbage, never
// undefined behaviour.
inline float fastlog(float x)
{
    const std::int32_t bits = zelfast::bitsOf(x);
    const std::int32_t e = (bits >> 23) - 127;  // arithmetic shift of the signed bits
    const float m = zelfast::floatOf(static_cast<std::uint32_t>(bits) -
                                     static_cast<std::uint32_t>(e) * 0x800000u);
    const float m2 = m * m;
    const float m4 = m2 * m2;
    const float p = ((-2.295615f + 5.1759124f * m) + (-5.686926f + 4.584459f * m) * m2) +
                    ((-2.4707117f + 0.844007f * m) + (-0.16525355f + 0.014127822f * m) * m2) * m4;
    return p + static_cast<float>(e) * 0.6931472f;
}

// Exponential: e^x = 2^k e^r with k = trunc(x log2 e), a degree-7 polynomial
// of r, and k added to the exponent bits. Saturates outside the range where
// that trick is valid: x < -87 gives +0, x > 88 gives +infinity, NaN gives NaN.
inline float fastexp(float x)
{
    if (!(x >= -87.0f && x <= 88.0f)) {
        if (x < -87.0f)
            return 0.0f;
        if (x > 88.0f)
            return std::numeric_limits<float>::infinity();
        return x;  // NaN
    }
    const std::int32_t k = static_cast<std::int32_t>(x * 1.442695f);  // toward zero
    const float r = x - static_cast<float>(k) * 0.6931472f;
    const float r2 = r * r;
    const float r4 = r2 * r2;
    const float q = ((1.0f + 1.0000001f * r) + (0.5000006f + 0.1666657f * r) * r2) +
                    ((0.04165989f + 0.008336937f * r) + (0.0014122663f + 0.00019578093f * r) * r2) * r4;
    return zelfast::floatOf(static_cast<std::uint32_t>(zelfast::bitsOf(q)) +
                            static_cast<std::uint32_t>(k) * 0x800000u);
}

// a^b = fastexp(fastlog(a) * b), a > 0.
inline float fastpow(float a, float b)
{
    return fastexp(fastlog(a) * b);
}
