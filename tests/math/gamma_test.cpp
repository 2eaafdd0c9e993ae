/*
 * Checks the gamma-function library against closed forms, Boost.Math references, recorded bit
 * patterns and its own assertion messages. Tlowergamma and Tuppergamma return a value together
 * with the log-gamma they used, and their _p variants take that log-gamma back in. CGammaFunction
 * fixes one float shape, with its coefficients and log-gamma, at construction. Its lowergamma uses
 * the series below alpha + 1 and the continued fraction from there on, both through a shared
 * prefactor. A batch lowergamma overwrites an array of arguments with the results of a matching
 * array of objects, and the death tests match glibc's assertion text in a child process.
 */
#include "math/gamma.h"
#include "math/incompleteGamma.h"
#include "math/gammaAccuracy.h"

#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The learner's tolerance for its gamma objects.
constexpr float learnerEps = 0x1p-22f;

// Comparing bit patterns rather than floats makes identical NaNs compare equal and tells +0 from
// -0, which the batch test needs for its NaN lane.
std::uint32_t bitsOf(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The standard assertion message of glibc names the condition as written.
std::string assertionFailure(const std::string& condition)
{
    // EXPECT_DEATH treats its text as a regular expression, so each metacharacter of the condition
    // is escaped. "(x >= 0) && (a > 0)" becomes "\(x >= 0\) && \(a > 0\)", and the dot in "a >
    // 0.0" is matched literally.
    std::string re = "Assertion `";
    for (char c : condition) {
        if (std::strchr("()[]{}.*+?^$|\\", c))
            re += '\\';
        re += c;
    }
    return re + "' failed";
}

// Regularized lower and upper incomplete gamma from Boost.Math serve as the reference values.
double P(double a, double x)
{
    return boost::math::gamma_p(a, x);
}
double Q(double a, double x)
{
    return boost::math::gamma_q(a, x);
}

// ---------------------------------------------------------------------------
// Known values

TEST(IncompleteGamma, P2At4IsOneMinusFiveOverESquaredSquared)
{
    // For a = 2, P(2, x) = 1 - e^-x (1 + x), so at x = 4 it is 1 - 5e^-4. The log-gamma reported
    // is ln Γ(2) = ln 1, exactly 0.
    const auto lower = Tlowergamma<double>(2, 4, 1e-12);
    const auto upper = Tuppergamma<double>(2, 4, 1e-12);
    EXPECT_NEAR(lower.value, 1 - 5 * std::exp(-4.0), 1e-15);
    EXPECT_EQ(lower.lngamma, 0.0);
    EXPECT_NEAR(upper.value, 5 * std::exp(-4.0), 1e-15);
    EXPECT_EQ(upper.lngamma, 0.0);
}

TEST(IncompleteGamma, SuppliedLnGammaGivesTheSameValues)
{
    for (double x : {0.0, 0.5, 3.0, 9.0}) {
        const auto lower = Tlowergamma<double>(3.5, x, 1e-12);
        const auto upper = Tuppergamma<double>(3.5, x, 1e-12);
        // Feeding the reported log-gamma back must reproduce the values bit for bit, since
        // EXPECT_EQ is exact.
        EXPECT_EQ(Tlowergamma_p<double>(3.5, x, lower.lngamma, 1e-12).value, lower.value) << x;
        EXPECT_EQ(Tuppergamma_p<double>(3.5, x, upper.lngamma, 1e-12).value, upper.value) << x;
    }
    // At x = 0 the lower function is exactly 0 and the upper exactly 1.
    EXPECT_EQ(Tlowergamma<double>(3.5, 0, 1e-12).value, 0.0);
    EXPECT_EQ(Tuppergamma<double>(3.5, 0, 1e-12).value, 1.0);
}

TEST(Digamma, OfOneIsMinusEulersConstant)
{
    // The asymptotic series stops at u^7: its truncation error is about 1.6e-13.
    EXPECT_NEAR(digamma(1.0), -0.5772156649015329, 5e-13);
    // The float overload is held only to float precision.
    EXPECT_NEAR(digamma(1.0f), -0.5772157f, 5e-7f);
}

TEST(FastFunctions, ExpOfZeroIsOneAndLogOfOneIsNearZero)
{
    // fastexp(0) must be exactly 1, whereas fastlog(1) and fastpow may be off by a small absolute
    // error.
    EXPECT_EQ(fastexp(0.0f), 1.0f);
    EXPECT_NEAR(fastlog(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(fastpow(10.0f, 2.0f), 100.0f, 1e-4f);
}

// ---------------------------------------------------------------------------
// fastexp saturates where the exponent trick would wrap

TEST(FastExp, SaturatesOutsideItsRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Below -87 the result is +0, never -0. Above 88 it is infinity, and a NaN of either sign
    // passes through as NaN.
    for (float x : {-87.0001f, -100.0f, -300.0f, -1e30f, -inf}) {
        EXPECT_EQ(fastexp(x), 0.0f) << x;
        EXPECT_FALSE(std::signbit(fastexp(x))) << x;
    }
    for (float x : {88.0001f, 100.0f, 1e30f, inf})
        EXPECT_EQ(fastexp(x), inf) << x;
    EXPECT_TRUE(std::isnan(fastexp(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(fastexp(-std::numeric_limits<float>::quiet_NaN())));
    // The ends of the range still take the polynomial.
    EXPECT_NEAR(fastexp(-87.0f) / std::exp(-87.0), 1.0, 1e-5);
    EXPECT_NEAR(fastexp(88.0f) / std::exp(88.0), 1.0, 1e-5);
}

// alpha ln x - x - lnGamma(alpha) reaches -100..-300 for the bottom bands and
// loud blocks: P must come out as 1 (continued fraction) and 0 (series), not
// as the garbage of a wrapped exponent.
TEST(CGammaFunction, LowerGammaFarInTheTailsIsExact)
{
    struct tail_t {
        float alpha, x, expected;
    };
    // Each case must give exactly the expected 0 or 1, and also Boost's value rounded to float.
    for (const tail_t& t : {tail_t{3.558314f, 150.0f, 1.0f}, tail_t{3.558314f, 400.0f, 1.0f},
                            tail_t{18.6494f, 250.0f, 1.0f}, tail_t{18.6494f, 1e-3f, 0.0f},
                            tail_t{18.6494f, 1e-6f, 0.0f}, tail_t{3.0f, 1e-35f, 0.0f}}) {
        const CGammaFunction g(t.alpha, learnerEps);
        EXPECT_EQ(g.lowergamma(t.x), t.expected) << t.alpha << " " << t.x;
        EXPECT_EQ(g.lowergamma(t.x), static_cast<float>(P(t.alpha, t.x))) << t.alpha << " " << t.x;
    }
}

// ---------------------------------------------------------------------------
// CGammaFunction

TEST(CGammaFunction, CoefficientsAreTheReciprocalRisingFactorials)
{
    const CGammaFunction g(2.5f, learnerEps);
    // The coefficient array must start on a 16-byte boundary (address divisible by 16).
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g.coeff) % 16, 0u);
    EXPECT_FLOAT_EQ(g.lgammaalpha, std::lgamma(2.5f));
    // coeff[k] should be 1 / (alpha (alpha + 1) … (alpha + k)), so rising starts at alpha and
    // gains the factor alpha + k + 1 each step: k = 0 gives 2.5, k = 1 gives 2.5 · 3.5 = 8.75.
    double rising = 2.5;
    for (int k = 0; k < 28; ++k) {
        EXPECT_NEAR(g.coeff[k] * rising, 1.0, 2e-6) << k;
        rising *= 2.5 + k + 1;
    }
}

TEST(CGammaFunction, BranchesMeetAtAlphaPlusOne)
{
    // Below alpha + 1 the series, from alpha + 1 on the continued fraction.
    const CGammaFunction g(4.25f, learnerEps);
    // The knee is alpha + 1 = 5.25, and below is the largest float under it, so the two points sit
    // on opposite branches.
    const float knee = 5.25f;
    const float below = std::nextafter(knee, 0.0f);
    // Below the knee the result is the prefactor times the series. At the knee it is one minus the
    // prefactor times the continued fraction.
    EXPECT_EQ(g.lowergamma(below), g.prefactor(below, g.gseries(below)));
    EXPECT_EQ(g.lowergamma(knee), 1 - g.prefactor(knee, g.gcontinuedfraction(knee)));
    // Across the knee the two branches agree to 1e-5.
    EXPECT_NEAR(g.lowergamma(below), g.lowergamma(knee), 1e-5f);
    EXPECT_EQ(g.lowergamma(0.0f), 0.0f);
    EXPECT_EQ(g.uppergamma(0.0f), 1.0f);
    // The prefactor is NaN at x = 0, yet lowergamma(0) and uppergamma(0) come out exactly 0 and 1,
    // so x = 0 must not reach the prefactor.
    EXPECT_TRUE(std::isnan(g.prefactor(0.0f, 1.0f)));
}

TEST(CGammaFunction, BatchGivesTheScalarBits)
{
    // Lanes of one vector on different branches and with different pass
    // counts (the lanes that converge first must keep their value), x <= 0
    // and NaN, fastexp saturating (x = 200), and a tail of three.
    const float shapes[] = {0.6f, 1.3f, 4.25f, 12.0f, 30.0f};
    const float xs[] = {0.0f, -1.0f, 1e-4f, 0.7f, std::nextafter(5.25f, 0.0f), 5.25f, 13.0f, 31.0f, 40.0f,
                        200.0f, std::numeric_limits<float>::quiet_NaN()};
    constexpr std::size_t n = sizeof xs / sizeof xs[0];
    // The five shifts rotate the shapes over the positions, so each argument meets every shape and
    // adjacent lanes mix branches.
    for (std::size_t shift = 0; shift < 5; ++shift) {
        std::vector<CGammaFunction> g;
        float p[n];
        for (std::size_t i = 0; i < n; ++i) {
            g.emplace_back(shapes[(i + shift) % 5], learnerEps);
            p[i] = xs[i];
        }
        // The batch call overwrites p in place with each lane's result, which is then compared
        // with the scalar call on the same object and argument.
        lowergamma(g.data(), p, n);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(bitsOf(p[i]), bitsOf(g[i].lowergamma(xs[i]))) << "shape " << g[i].alpha << ", x " << xs[i];
    }
}

TEST(CGammaFunction, ShapeOneIsOneMinusExpOfMinusX)
{
    const CGammaFunction g(1.0f, learnerEps);
    for (float x : {1e-4f, 0.1f, 0.5f, 1.0f, 1.9f, 2.0f, 3.0f, 7.5f, 15.0f}) {
        // For a shape of 1, P = 1 - e^-x, computed with expm1 to keep its precision for small x,
        // and Q = e^-x.
        const double exact = -std::expm1(-double(x));
        EXPECT_NEAR(g.lowergamma(x) / exact, 1.0, 1e-5) << x;
        EXPECT_NEAR(g.uppergamma(x) / std::exp(-double(x)), 1.0, 2e-5) << x;
    }
}

// ---------------------------------------------------------------------------
// Accuracy over the learner's range against Boost.Math. The bounds leave
// room above what is measured (the benchmark prints the measured figures).
// CGammaFunction's error is mostly fastlog's absolute error (~4e-6) times the
// shape, in the exponent of its prefactor.

TEST(Accuracy, LowerGammaOfTheLearnersShapes)
{
    // The reference is evaluated at the float-rounded shape and argument, so the measured error
    // belongs to the function and not to rounding its inputs.
    const auto worst = gammaAccuracy::overLearnerRange(
        [](double a, double x) { return CGammaFunction(float(a), learnerEps).lowergamma(float(x)); },
        [](double a, double x) { return P(float(a), float(x)); });
    EXPECT_LT(worst.error, 2e-4) << "shape " << worst.a << ", x " << worst.x;
}

TEST(Accuracy, UpperGammaOfTheLearnersShapes)
{
    const auto worst = gammaAccuracy::overLearnerRange(
        [](double a, double x) { return CGammaFunction(float(a), learnerEps).uppergamma(float(x)); },
        [](double a, double x) { return Q(float(a), float(x)); });
    EXPECT_LT(worst.error, 2e-4) << "shape " << worst.a << ", x " << worst.x;
}

// Both double templates, at a tolerance of 1e-15, must stay within 1e-13 of Boost. The float ones,
// at 1e-7, must stay within 1e-5, with the default floor of 1e-30.
TEST(Accuracy, Templates)
{
    using F = std::function<double(double, double)>;
    struct case_t {
        const char* name;
        F f, ref;
        double bound;
    };
    const case_t cases[] = {
        {"Tlowergamma<double>", [](double a, double x) { return Tlowergamma<double>(a, x, 1e-15).value; },
         P, 1e-13},
        {"Tuppergamma<double>", [](double a, double x) { return Tuppergamma<double>(a, x, 1e-15).value; },
         Q, 1e-13},
        {"Tlowergamma<float>",
         [](double a, double x) { return Tlowergamma<float>(float(a), float(x), 1e-7f).value; },
         [](double a, double x) { return P(float(a), float(x)); }, 1e-5},
        {"Tuppergamma<float>",
         [](double a, double x) { return Tuppergamma<float>(float(a), float(x), 1e-7f).value; },
         [](double a, double x) { return Q(float(a), float(x)); }, 1e-5},
    };
    for (const case_t& c : cases) {
        const auto worst = gammaAccuracy::overLearnerRange(c.f, c.ref);
        EXPECT_LT(worst.error, c.bound) << c.name << ": shape " << worst.a << ", x " << worst.x;
    }
}

TEST(Accuracy, DigammaOverTheShapes)
{
    // Error relative to max(|psi|, 1): psi has a root at 1.46.
    const auto worstDouble = gammaAccuracy::overInterval(
        [](double x) { return digamma(x); }, [](double x) { return boost::math::digamma(x); }, 0.5, 20,
        false, 1.0);
    // The float reference uses the argument rounded to float, as the float overload sees it.
    const auto worstFloat = gammaAccuracy::overInterval(
        [](double x) { return digamma(float(x)); },
        [](double x) { return boost::math::digamma(double(float(x))); }, 0.5, 20, false, 1.0);
    EXPECT_LT(worstDouble.error, 5e-13) << worstDouble.x;
    EXPECT_LT(worstFloat.error, 1e-6) << worstFloat.x;
}

TEST(Accuracy, FastFunctions)
{
    // A floor of 0 makes the exp error purely relative over the whole linear sweep from -87 to 88.
    const auto exps = gammaAccuracy::overInterval([](double x) { return fastexp(float(x)); },
                                                  [](double x) { return std::exp(double(float(x))); },
                                                  -87, 88, false, 0);
    // The logarithm's error is absolute: it comes from the mantissa polynomial.
    const auto logs = gammaAccuracy::overInterval([](double x) { return fastlog(float(x)); },
                                                  [](double x) { return std::log(double(float(x))); },
                                                  1e-37, 1e38, true, 1);
    // With a floor of 1 the log error counts as absolute where |ln x| < 1 and as relative beyond.
    EXPECT_LT(exps.error, 1e-5) << exps.x;
    EXPECT_LT(logs.error, 1e-5) << logs.x;
}

// ---------------------------------------------------------------------------
// The learner's results must be the same bits on x86 and on the Cortex-A9.
// The patterns were recorded on x86-64; CI checks them again under qemu-arm.

TEST(BitIdentity, SameBitsOnEveryTarget)
{
    const CGammaFunction bottom(3.558314f, learnerEps);  // alpha + beta of the bottom band
    const CGammaFunction top(18.6494f, learnerEps);      // alpha + beta of the top band
    const CGammaFunction beta(3.0f, learnerEps);
    struct case_t {
        const char* what;
        float value;
        std::uint32_t bits;
    };
    // Each value must match its recorded bit pattern exactly, so a change to the arithmetic of
    // these functions may change the patterns.
    const case_t cases[] = {
        {"fastexp(-86.5)", fastexp(-86.5f), 0x0113bc63},
        {"fastexp(-3.7)", fastexp(-3.7f), 0x3cca88fe},
        {"fastexp(0.3)", fastexp(0.3f), 0x3facc82d},
        {"fastexp(12.34)", fastexp(12.34f), 0x485f4d77},
        {"fastexp(87.9)", fastexp(87.9f), 0x7ee0dc81},
        {"fastlog(1e-20)", fastlog(1e-20f), 0xc23834f2},
        {"fastlog(0.3)", fastlog(0.3f), 0xbf9a1bc4},
        {"fastlog(75000)", fastlog(75000.0f), 0x41339a99},
        {"fastpow(10, -0.55)", fastpow(10.0f, -0.55f), 0x3e904d1c},
        {"bottom.lowergamma(0.01)", bottom.lowergamma(0.01f), 0x31ce8d9f},
        {"bottom.lowergamma(2.5)", bottom.lowergamma(2.5f), 0x3ea7bd34},
        {"bottom.lowergamma(4.558314)", bottom.lowergamma(4.558314f), 0x3f3eecbb},
        {"bottom.lowergamma(20)", bottom.lowergamma(20.0f), 0x3f7fffe8},
        {"top.lowergamma(5)", top.lowergamma(5.0f), 0x3617f840},
        {"top.lowergamma(19.6494)", top.lowergamma(19.6494f), 0x3f1e9f76},
        {"top.lowergamma(30)", top.lowergamma(30.0f), 0x3f7d4750},
        {"beta.lowergamma(1e-4)", beta.lowergamma(1e-4f), 0x2a3ba2e4},
        {"beta.lowergamma(7)", beta.lowergamma(7.0f), 0x3f7869c2},
        {"top.gseries(11)", top.gseries(11.0f), 0x3deb6756},
        {"top.uppergamma(40)", top.uppergamma(40.0f), 0x387c899a},
        {"digamma(0.558314f)", digamma(0.558314f), 0xbfd9c9ba},
        {"digamma(15.6494f)", digamma(15.6494f), 0x402df60b},
        {"Tlowergamma<float>(3.5, 2)", Tlowergamma<float>(3.5f, 2.0f, 1e-7f).value, 0x3e618209},
        {"Tuppergamma<float>(3.5, 9)", Tuppergamma<float>(3.5f, 9.0f, 1e-7f).value, 0x3c441dd9},
    };
    // On a mismatch the expression and its printed value are shown next to the pattern.
    for (const case_t& c : cases)
        EXPECT_EQ(bitsOf(c.value), c.bits) << c.what << " = " << c.value;
}

// ---------------------------------------------------------------------------
// Every assertion text of the library

TEST(GammaDeathTest, AssertionsNameTheirConditions)
{
    struct case_t {
        const char* what;
        std::function<void()> call;
        const char* condition;
    };
    // Every call here must abort. Invalid arguments name their range check, and a series or
    // continued fraction that fails to converge within its term or pass limit names the condition
    // "0".
    const case_t cases[] = {
        {"Tlowergamma a = 0", [] { Tlowergamma<double>(0, 1, 1e-12); }, "(x >= 0) && (a > 0)"},
        {"Tlowergamma x < 0", [] { Tlowergamma<float>(1, -1, 1e-7f); }, "(x >= 0) && (a > 0)"},
        {"Tuppergamma a < 0", [] { Tuppergamma<float>(-2, 1, 1e-7f); }, "(x >= 0) && (a > 0)"},
        {"Tuppergamma x < 0", [] { Tuppergamma<double>(1, -1e-300, 1e-12); }, "(x >= 0) && (a > 0)"},
        {"Tlowergamma_p a = 0", [] { Tlowergamma_p<double>(0, 1, 0, 1e-12); }, "(x >= 0) && (a > 0)"},
        {"Tuppergamma_p x < 0", [] { Tuppergamma_p<float>(1, -1, 0, 1e-7f); }, "(x >= 0) && (a > 0)"},
        {"series a = 0", [] { series<double>(0, 1, 1e-12); }, "a > 0.0"},
        {"series a < 0", [] { series<float>(-1, 1, 1e-7f); }, "a > 0.0"},
        {"series beyond 100 terms", [] { Tlowergamma<double>(1e4, 1e4, 1e-12); }, "0"},
        {"continued fraction beyond 100 terms", [] { Tuppergamma<double>(1e4, 1e4 + 1, 1e-12); }, "0"},
        {"CGammaFunction alpha = 0", [] { CGammaFunction(0.0f, learnerEps); }, "alpha > 0"},
        {"CGammaFunction eps = 0", [] { CGammaFunction(1.0f, 0.0f); }, "eps > 0"},
        {"gcontinuedfraction beyond 20 passes", [] { CGammaFunction(1000.0f, learnerEps).lowergamma(1001.0f); },
         "0"},
        {"batched continued fraction beyond 20 passes",
         [] {
             // The second lane converges quickly, and the batch must still abort for the first.
             const CGammaFunction g[2] = {{1000.0f, learnerEps}, {2.0f, learnerEps}};
             float x[2] = {1001.0f, 5.0f};
             lowergamma(g, x, 2);
         },
         "0"},
    };
    // EXPECT_DEATH runs each call in a child process and matches its error output against the
    // escaped condition.
    for (const case_t& c : cases)
        EXPECT_DEATH(c.call(), assertionFailure(c.condition)) << c.what;
}

}  // namespace
