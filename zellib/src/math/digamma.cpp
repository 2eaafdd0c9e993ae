#include "math/gamma.h"

#include <cmath>
#include <limits>

// digamma: recurrence up to x >= 6, then the asymptotic series
//   psi(x) = ln x - t/2 - u/12 + u^2/120 - u^3/252 + u^4/240 - u^5/132
//            + 691 u^6/32760 - u^7/12,   t = 1/x, u = t^2,
// the polynomial in u in nested form with its coefficients in the working type.

namespace {

template <typename T>
T digammaPolynomial(T u)
{
    const T c1 = T(-1) / T(12), c2 = T(1) / T(120), c3 = T(-1) / T(252), c4 = T(1) / T(240),
            c5 = T(-1) / T(132), c6 = T(691) / T(32760), c7 = T(-1) / T(12);
    return u * (c1 + u * (c2 + u * (c3 + u * (c4 + u * (c5 + u * (c6 + u * c7))))));
}

// The recurrence cannot move an argument for which x + 1 == x (-infinity,
// huge negative values): those have no finite answer here.
template <typename T>
bool recurrenceStalls(T x)
{
    return x < 6 && x + 1 == x;
}

}  // namespace

double digamma(double x)
{
    if (recurrenceStalls(x))
        return std::numeric_limits<double>::quiet_NaN();
    double s = 0;
    while (x < 6) {
        s -= 1 / x;
        x += 1;
    }
    const double t = 1 / x;
    const double u = t * t;
    return s + std::log(x) - t / 2 + digammaPolynomial(u);
}

float digamma(float x)
{
    if (recurrenceStalls(x))
        return std::numeric_limits<float>::quiet_NaN();
    float s = 0;
    while (x < 6) {
        s -= 1 / x;
        x += 1;
    }
    const float t = 1 / x;
    const float u = t * t;
    const double head = double(s) - std::log(double(t)) - double(t) / 2;
    return static_cast<float>(head + double(digammaPolynomial(u)));
}
