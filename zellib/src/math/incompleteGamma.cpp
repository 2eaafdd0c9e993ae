// The regularised incomplete gamma functions P and Q in float and double:
// power series below a + 1, continued fraction above.
#include "math/gamma.h"
#include "math/incompleteGamma.h"

#include <cassert>
#include <cmath>
#include <limits>

// lgamma_r and lgammaf_r (glibc) give the same values as lgamma and lgammaf
// without writing the process-wide `signgam`: the learners and the design may
// call them from different threads.

namespace {

template <typename T>
struct gammaMath;

// Float: lnGamma in double on the widened argument, exp and log in float.
template <>
struct gammaMath<float> {
    static float lngamma(float a)
    {
        int sign;
        return static_cast<float>(lgamma_r(static_cast<double>(a), &sign));
    }
    static float exp(float v) { return std::exp(v); }
    static float log(float v) { return std::log(v); }
};

template <>
struct gammaMath<double> {
    static double lngamma(double a)
    {
        int sign;
        return lgamma_r(a, &sign);
    }
    static double exp(double v) { return std::exp(v); }
    static double log(double v) { return std::log(v); }
};

// exp(a ln x - x - lga): the factor shared by both branches of P and Q.
template <typename T>
T prefactorOf(T a, T x, T lga)
{
    return gammaMath<T>::exp(a * gammaMath<T>::log(x) - x - lga);
}

// P(a, x) from lnGamma(a) = lga.
template <typename T>
T lowerValue(T a, T x, T lga, T eps)
{
    if (x < a + 1) {
        const T s = series(a, x, eps);
        return x == 0 ? T(0) : prefactorOf(a, x, lga) * s;
    }
    const T h = continuedfraction(a, x, eps);
    return 1 - prefactorOf(a, x, lga) * h;
}

// Q(a, x) from lnGamma(a) = lga.
template <typename T>
T upperValue(T a, T x, T lga, T eps)
{
    if (x < a + 1) {
        const T s = series(a, x, eps);
        return x == 0 ? T(1) : 1 - prefactorOf(a, x, lga) * s;
    }
    const T h = continuedfraction(a, x, eps);
    return prefactorOf(a, x, lga) * h;
}

}  // namespace

template <typename T>
T series(T a, T x, T eps)
{
    assert(a > 0.0);
    T ap = a;
    T del = 1 / a;
    T sum = del;
    for (int n = 1; n <= 100; ++n) {
        ap += 1;
        del = (del * x) / ap;
        sum += del;
        if (std::fabs(del) < std::fabs(sum) * eps)
            return sum;
    }
    assert(0);
    return sum;
}

template <typename T>
T continuedfraction(T a, T x, T eps)
{
    const T FPMIN = std::numeric_limits<T>::min() / eps;
    T b = x + 1 - a;
    T c = 1 / FPMIN;
    T d = 1 / b;
    T h = d;
    for (int i = 1; i <= 100; ++i) {
        const T an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::fabs(d) < FPMIN)
            d = FPMIN;
        c = b + an / c;
        if (std::fabs(c) < FPMIN)
            c = FPMIN;
        d = 1 / d;
        const T del = d * c;
        h *= del;
        if (std::fabs(del - 1) < eps)
            return h;
    }
    assert(0);
    return h;
}

template <typename T>
CIncompleteGammaResult<T> Tlowergamma(T a, T x, T eps)
{
    assert((x >= 0) && (a > 0));
    const T lga = gammaMath<T>::lngamma(a);
    return {lowerValue(a, x, lga, eps), lga};
}

template <typename T>
CIncompleteGammaResult<T> Tuppergamma(T a, T x, T eps)
{
    assert((x >= 0) && (a > 0));
    const T lga = gammaMath<T>::lngamma(a);
    return {upperValue(a, x, lga, eps), lga};
}

template <typename T>
CIncompleteGammaResult<T> Tlowergamma_p(T a, T x, T lga, T eps)
{
    assert((x >= 0) && (a > 0));
    CIncompleteGammaResult<T> result{};
    result.value = lowerValue(a, x, lga, eps);
    return result;
}

template <typename T>
CIncompleteGammaResult<T> Tuppergamma_p(T a, T x, T lga, T eps)
{
    assert((x >= 0) && (a > 0));
    CIncompleteGammaResult<T> result{};
    result.value = upperValue(a, x, lga, eps);
    return result;
}

template float series<float>(float, float, float);
template double series<double>(double, double, double);
template float continuedfraction<float>(float, float, float);
template double continuedfraction<double>(double, double, double);
template CIncompleteGammaResult<float> Tlowergamma<float>(float, float, float);
template CIncompleteGammaResult<double> Tlowergamma<double>(double, double, double);
template CIncompleteGammaResult<float> Tuppergamma<float>(float, float, float);
template CIncompleteGammaResult<double> Tuppergamma<double>(double, double, double);
template CIncompleteGammaResult<float> Tlowergamma_p<float>(float, float, float, float);
template CIncompleteGammaResult<double> Tlowergamma_p<double>(double, double, double, double);
template CIncompleteGammaResult<float> Tuppergamma_p<float>(float, float, float, float);
template CIncompleteGammaResult<double> Tuppergamma_p<double>(double, double, double, double);
