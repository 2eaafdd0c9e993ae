// CGammaFunction: P(alpha, x) for one fixed shape, in single precision.
#include "math/fractionBounds.h"
#include "math/gamma.h"
#include "math/gammaSeries.h"
#include "math/incompleteGamma.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace {

// File-local, so that the continued fraction below inlines it.
const fastBounds& bounds(float eps)
{
    // Function-local static: the pair is built on the first call and the same object is returned
    // by reference after that. fpmin is 2^-126 divided by eps, and inverse is its reciprocal, used
    // as the starting c of the Lentz recursion.
    static const fastBounds fixed = [eps] {
        const float fpmin = 0x1p-126f / eps;
        return fastBounds{fpmin, 1 / fpmin};
    }();
    return fixed;
}

}  // namespace

// Hands the batched lowergamma the same pair, so its vector continued fraction starts and clamps
// exactly as gcontinuedfraction does.
const fastBounds& fractionBounds(float eps)
{
    return bounds(eps);
}

CGammaFunction::CGammaFunction(float alpha, float eps)
    : alpha(alpha), eps(eps)
{
    int sign;
    // lgammaf_r leaves signgam untouched; the sign is dropped.
    lgammaalpha = lgammaf_r(alpha, &sign);
    assert(alpha > 0);
    assert(eps > 0);
    // coeff[k] = 1 / (alpha (alpha+1) ... (alpha+k)), the series terms seriesSum multiplies by
    // x^k; for alpha = 1 that gives 1, 1/2, 1/6, ...
    coeff[0] = 1 / alpha;
    for (int k = 1; k < 28; ++k)
        coeff[k] = coeff[k - 1] / (alpha + k);
}

float CGammaFunction::gseries(float x) const
{
    return seriesSum(coeff, x);
}

float CGammaFunction::gcontinuedfraction(float x) const
{
    const fastBounds& bounds = ::bounds(eps);
    const float FPMIN = bounds.fpmin;

    float b = 1 - alpha + x;
    float c = bounds.inverse;
    float d = 1 / b;
    float h = d;
    // One Lentz term with an = n (alpha - n); returns del.
    auto term = [&](int n) {
        const float an = n * (alpha - n);
        b += 2;
        c = b + an / c;
        if (std::fabs(c) < FPMIN)
            c = FPMIN;
        d = b + an * d;
        d = std::fabs(d) < FPMIN ? bounds.inverse : 1 / d;
        return c * d;
    };
    // i runs 1, 3, ..., 39: 20 passes of two terms (n = 1..40), tested for convergence on the
    // second term only.
    for (int i = 1; i < 40; i += 2) {
        const float del1 = term(i);
        const float del2 = term(i + 1);
        h *= del1 * del2;
        if (std::fabs(del2 - 1) < eps)
            return h;
    }
    assert(0);
    return h;
}

float CGammaFunction::lowergamma(float x) const
{
    // The same split as the lane masks of the batched lowergamma4, which relies on it to match bit
    // for bit.
    if (alpha + 1 <= x) {
        const float h = gcontinuedfraction(x);
        return 1 - h * fastexp(alpha * fastlog(x) - x - lgammaalpha);
    }
    if (x > 0)
        return gseries(x) * fastexp(alpha * fastlog(x) - x - lgammaalpha);
    // x <= 0 and NaN fall through and return x itself, so x = 0 gives 0.
    return x;
}

float CGammaFunction::uppergamma(float x) const
{
    if (alpha + 1 <= x) {
        // Uses the generic template (up to 100 terms) rather than gcontinuedfraction.
        const float h = continuedfraction(alpha, x, eps);
        return h * fastexp(alpha * fastlog(x) - x - lgammaalpha);
    }
    if (x > 0)
        return 1 - gseries(x) * fastexp(alpha * fastlog(x) - x - lgammaalpha);
    return 1 - x;
}

float CGammaFunction::prefactor(float x, float scale) const
{
    // Gives quiet NaN for x == 0 whatever scale is.
    if (x == 0)
        return std::numeric_limits<float>::quiet_NaN();
    return scale * fastexp(alpha * fastlog(x) - x - lgammaalpha);
}
