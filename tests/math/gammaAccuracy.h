// The learner's range of the gamma functions and the worst error over it,
// shared by the accuracy tests and the accuracy table of the benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace gammaAccuracy {

// Noise shapes of the bands run from about 0.56 (bottom) to 15.6 (top); the
// learner evaluates P for alpha + beta and for beta = 3.
inline std::vector<double> noiseShapes()
{
    return {0.5, 0.56, 0.75, 1.0, 1.5, 2.0, 3.0, 4.5, 6.0, 8.0, 11.0, 13.5, 15.6, 16.0};
}

inline std::vector<double> learnerShapes()
{
    std::vector<double> shapes = noiseShapes();
    for (double alpha : noiseShapes())
        shapes.push_back(alpha + 3.0);
    shapes.push_back(3.0);
    return shapes;
}

// 0, a geometric sweep from 1e-6 up to shape + 1 and a linear one on to
// 3 (shape + 1) + 10, past where P reaches 1 in single precision.
inline std::vector<double> argumentsFor(double shape)
{
    std::vector<double> xs{0.0};
    const double knee = shape + 1;
    for (int i = 0; i <= 200; ++i)
        xs.push_back(1e-6 * std::pow(knee / 1e-6, i / 200.0));
    const double end = 3 * knee + 10;
    for (int i = 1; i <= 400; ++i)
        xs.push_back(knee + (end - knee) * i / 400.0);
    return xs;
}

struct worst_t {
    double error = 0;  // worst |f - ref| / max(|ref|, floor)
    double a = 0;      // where it occurred
    double x = 0;
};

// Error relative to the reference, measured against `floor` where the
// reference is smaller (values below single precision's normal range carry
// no relative accuracy).
inline double errorOf(double value, double reference, double floor)
{
    if (std::isnan(value) != std::isnan(reference))
        return INFINITY;
    if (std::isnan(value))
        return 0;
    return std::fabs(value - reference) / std::max(std::fabs(reference), floor);
}

// Worst error of f(a, x) against ref(a, x) over every learner shape and argument.
template <class F, class R>
worst_t overLearnerRange(F f, R ref, double floor = 1e-30)
{
    worst_t worst;
    for (double a : learnerShapes())
        for (double x : argumentsFor(a)) {
            const double e = errorOf(f(a, x), ref(a, x), floor);
            if (e > worst.error)
                worst = {e, a, x};
        }
    return worst;
}

// Worst error of f(x) against ref(x) on n points from lo to hi, spaced
// geometrically when `geometric` (lo > 0), else linearly.
template <class F, class R>
worst_t overInterval(F f, R ref, double lo, double hi, bool geometric, double floor, int n = 20001)
{
    worst_t worst;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / (n - 1);
        const double x = geometric ? lo * std::pow(hi / lo, t) : lo + (hi - lo) * t;
        const double e = errorOf(f(x), ref(x), floor);
        if (e > worst.error)
            worst = {e, 0, x};
    }
    return worst;
}

}  // namespace gammaAccuracy
