#include "math/gamma.h"
#include "math/gamma_internal.h"

#include <cassert>
#include <cmath>
#include <cstring>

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

// ---------------------------------------------------------------------------
// CGammaFunction

namespace {

// Four single-precision lanes; GCC maps the operations to SSE on x86 and
// to VFP/NEON on the Cortex-A9, IEEE-exact on both (no flush to zero).
typedef float v4sf __attribute__((vector_size(16)));

v4sf splat(float v)
{
    return v4sf{v, v, v, v};
}

// FPMIN of the fast continued fraction and its reciprocal, fixed for the
// process by the eps of the first evaluation (every object of the system has
// the same eps); the reciprocal once, not a division per evaluation.
struct fastBounds {
    float fpmin;
    float inverse;  // 1 / fpmin
};

const fastBounds& fractionBounds(float eps)
{
    static const fastBounds bounds = [eps] {
        const float fpmin = 0x1p-126f / eps;
        return fastBounds{fpmin, 1 / fpmin};
    }();
    return bounds;
}

}  // namespace

CGammaFunction::CGammaFunction(float alpha, float eps)
    : alpha(alpha), eps(eps)
{
    int sign;
    lgammaalpha = lgammaf_r(alpha, &sign);
    assert(alpha > 0);
    assert(eps > 0);
    coeff[0] = 1 / alpha;
    for (int k = 1; k < 28; ++k)
        coeff[k] = coeff[k - 1] / (alpha + k);
}

float CGammaFunction::gseries(float x) const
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

float CGammaFunction::gcontinuedfraction(float x) const
{
    const fastBounds& bounds = fractionBounds(eps);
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
    if (alpha + 1 <= x) {
        const float h = gcontinuedfraction(x);
        return 1 - h * fastexp(alpha * fastlog(x) - x - lgammaalpha);
    }
    if (x > 0)
        return gseries(x) * fastexp(alpha * fastlog(x) - x - lgammaalpha);
    return x;
}

// The batched lowergamma: on x86 four objects per SSE vector.
#ifdef __SSE2__

namespace {

// Lane masks of comparisons (all bits set or clear) and lane-wise integers.
typedef std::int32_t v4si __attribute__((vector_size(16)));
typedef std::uint32_t v4su __attribute__((vector_size(16)));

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

// fastlog, fastexp and the continued fraction below, lane by lane: the same
// operations in the same order as the scalar functions, so each lane gives
// the scalar result bit for bit.

v4sf fastlog4(v4sf x)
{
    const v4si bits = reinterpret_cast<v4si>(x);
    const v4si e = (bits >> 23) - 127;
    const v4sf m = reinterpret_cast<v4sf>(reinterpret_cast<v4su>(bits) - reinterpret_cast<v4su>(e) * 0x800000u);
    const v4sf m2 = m * m;
    const v4sf m4 = m2 * m2;
    const v4sf p = ((-2.295615f + 5.1759124f * m) + (-5.686926f + 4.584459f * m) * m2) +
                   ((-2.4707117f + 0.844007f * m) + (-0.16525355f + 0.014127822f * m) * m2) * m4;
    return p + __builtin_convertvector(e, v4sf) * 0.6931472f;
}

v4sf fastexp4(v4sf x)
{
    const v4si inRange = (x >= -87.0f) & (x <= 88.0f);
    // Lanes out of range compute on 0 (no float-to-integer overflow) and are
    // replaced below.
    const v4sf xr = inRange ? x : splat(0.0f);
    const v4si k = __builtin_convertvector(xr * 1.442695f, v4si);  // toward zero
    const v4sf r = xr - __builtin_convertvector(k, v4sf) * 0.6931472f;
    const v4sf r2 = r * r;
    const v4sf r4 = r2 * r2;
    const v4sf q = ((1.0f + 1.0000001f * r) + (0.5000006f + 0.1666657f * r) * r2) +
                   ((0.04165989f + 0.008336937f * r) + (0.0014122663f + 0.00019578093f * r) * r2) * r4;
    const v4sf y = reinterpret_cast<v4sf>(reinterpret_cast<v4su>(q) + reinterpret_cast<v4su>(k) * 0x800000u);
    const v4sf saturated =
        x < -87.0f ? splat(0.0f) : (x > 88.0f ? splat(std::numeric_limits<float>::infinity()) : x);
    return inRange ? y : saturated;
}

// lowergamma of the four objects g[l] at x[l], lane by lane.
v4sf lowergamma4(const CGammaFunction* const g[4], v4sf x)
{
    const v4sf alpha = {g[0]->alpha, g[1]->alpha, g[2]->alpha, g[3]->alpha};
    const v4sf lga = {g[0]->lgammaalpha, g[1]->lgammaalpha, g[2]->lgammaalpha, g[3]->lgammaalpha};
    const v4si fraction = alpha + 1.0f <= x;
    const v4si series = ~fraction & (x > 0.0f);
    // Garbage in the lanes of x <= 0, which return x itself.
    const v4sf factor = fastexp4(alpha * fastlog4(x) - x - lga);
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
                result[l] = g[l]->gseries(x[l]) * factor[l];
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

float CGammaFunction::uppergamma(float x) const
{
    if (alpha + 1 <= x) {
        const float h = continuedfraction(alpha, x, eps);
        return h * fastexp(alpha * fastlog(x) - x - lgammaalpha);
    }
    if (x > 0)
        return 1 - gseries(x) * fastexp(alpha * fastlog(x) - x - lgammaalpha);
    return 1 - x;
}

float CGammaFunction::prefactor(float x, float scale) const
{
    if (x == 0)
        return std::numeric_limits<float>::quiet_NaN();
    return scale * fastexp(alpha * fastlog(x) - x - lgammaalpha);
}

// ---------------------------------------------------------------------------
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
