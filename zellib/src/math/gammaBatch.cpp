// The batched lowergamma, x[i] = g[i].lowergamma(x[i]): on x86 four objects
// per SSE vector.
#include "math/fractionBounds.h"
#include "math/gamma.h"
#include "math/gammaSeries.h"

#include <cassert>
#include <cstring>
#include <limits>

#ifdef __SSE2__

namespace {

v4sf fabs4(v4sf v)
{
    return reinterpret_cast<v4sf>(reinterpret_cast<v4si>(v) & 0x7fffffff);
}

bool anyLane(v4si mask)
{
    // Two 64-bit halves: fewer lane moves than four 32-bit lanes.
    typedef std::uint64_t v2du __attribute__((vector_size(16)));
    const v2du halves = reinterpret_cast<v2du>(mask);
    return (halves[0] | halves[1]) != 0;
}

// fastexp lane by lane: lanes out of range compute on 0 (no float-to-integer
// overflow) and are replaced by the scalar function's saturated values.
v4sf fastexp4(v4sf x)
{
    const v4si inRange = (x >= zelfast::expLowest) & (x <= zelfast::expHighest);
    const v4sf y = zelfast::expInRange(inRange ? x : splat(0.0f));
    const v4sf saturated = x < zelfast::expLowest
                               ? splat(0.0f)
                               : (x > zelfast::expHighest ? splat(std::numeric_limits<float>::infinity()) : x);
    return inRange ? y : saturated;
}

// lowergamma of the four objects g[l] at x[l], lane by lane: the same
// operations in the same order as the scalar functions, so each lane gives
// the scalar result bit for bit.
v4sf lowergamma4(const CGammaFunction* const g[4], v4sf x)
{
    const v4sf alpha = {g[0]->alpha, g[1]->alpha, g[2]->alpha, g[3]->alpha};
    const v4sf lga = {g[0]->lgammaalpha, g[1]->lgammaalpha, g[2]->lgammaalpha, g[3]->lgammaalpha};
    const v4si fraction = alpha + 1.0f <= x;
    const v4si series = ~fraction & (x > 0.0f);
    // Garbage in the lanes of x <= 0, which return x itself.
    const v4sf factor = fastexp4(alpha * zelfast::log(x) - x - lga);
    v4sf result = x;

    if (anyLane(fraction)) {
        // gcontinuedfraction in the lanes of `fraction`; the others compute
        // on and are dropped.
        int first = 0;
        while (!fraction[first])
            ++first;
        const fastBounds& bounds = fractionBounds(g[first]->eps);
        const v4sf FPMIN = splat(bounds.fpmin);
        const v4sf largest = splat(bounds.inverse);
        const v4sf eps = {g[0]->eps, g[1]->eps, g[2]->eps, g[3]->eps};
        v4sf b = 1.0f - alpha + x;
        v4sf c = largest;
        v4sf d = 1.0f / b;
        v4sf h = d;
        v4sf n = splat(0.0f);  // the term number, exact in float
        auto term = [&] {
            n += 1.0f;
            const v4sf an = n * (alpha - n);
            b += 2.0f;
            c = b + an / c;
            c = fabs4(c) < FPMIN ? FPMIN : c;
            d = b + an * d;
            d = fabs4(d) < FPMIN ? largest : 1.0f / d;
            return c * d;
        };
        v4si running = fraction;
        for (int pass = 0; pass < 20 && anyLane(running); ++pass) {
            const v4sf del1 = term();
            const v4sf del2 = term();
            h = running ? h * (del1 * del2) : h;
            running &= ~(fabs4(del2 - 1.0f) < eps);
        }
        if (anyLane(running))
            assert(0);  // 20 passes, as in gcontinuedfraction
        result = fraction ? 1.0f - h * factor : result;
    }
    if (anyLane(series)) {
        for (int l = 0; l < 4; ++l) {
            if (series[l])
                result[l] = seriesSum(g[l]->coeff, x[l]) * factor[l];
        }
    }
    return result;
}

}  // namespace

void lowergamma(const CGammaFunction* g, float* x, std::size_t n)
{
    std::size_t first = 0;
    for (; first + 4 <= n; first += 4) {
        const CGammaFunction* const lanes[4] = {&g[first], &g[first + 1], &g[first + 2], &g[first + 3]};
        v4sf xv;
        std::memcpy(&xv, x + first, sizeof xv);
        const v4sf p = lowergamma4(lanes, xv);
        std::memcpy(x + first, &p, sizeof p);
    }
    if (first < n) {
        // The last object again in the lanes beyond n, at x = 0: the branch
        // without arithmetic.
        const CGammaFunction* lanes[4];
        v4sf xv = splat(0.0f);
        for (std::size_t l = 0; l < 4; ++l) {
            lanes[l] = &g[first + l < n ? first + l : n - 1];
            if (first + l < n)
                xv[l] = x[first + l];
        }
        const v4sf p = lowergamma4(lanes, xv);
        for (std::size_t l = 0; first + l < n; ++l)
            x[first + l] = p[l];
    }
}

#else

// The Cortex-A9 has no IEEE-exact 4-lane float unit (NEON flushes denormals to
// zero), so GCC splits vector arithmetic into scalar operations there: the
// lanes would only add the work of the lanes that have converged.
void lowergamma(const CGammaFunction* g, float* x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        x[i] = g[i].lowergamma(x[i]);
}

#endif
