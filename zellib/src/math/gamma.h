// Gamma-function library of the noise learner and the filter-bank design.
// The public header; the sources are split by job: incompleteGamma.cpp,
// gammaFunction.cpp, gammaBatch.cpp, digamma.cpp, and fast.h.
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

#include "math/fast.h"

#include <cstddef>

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
