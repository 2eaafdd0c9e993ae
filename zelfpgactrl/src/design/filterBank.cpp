#include "design/filterBank.h"

#include "math/gamma.h"

#include <cmath>
#include <complex>

namespace {

using complex = std::complex<double>;

constexpr double twoPi = 6.283185307179586;
constexpr double oneOverTwoPi = 0.15915494309189535;

// The warped frequency scale w(f) = 1000 log3(1 + f/500) and its inverse.
double warp(double fHz)
{
    return 910.2392266268373 * std::log(1 + 0.002 * fHz);
}
double unwarp(double w)
{
    return 500 * (std::exp(0.0010986122886681097 * w) - 1);
}
// Radians per sample of the warped frequency w, odd in w.
double angleOf(double w, double fs)
{
    return w < 0 ? -(unwarp(-w) * twoPi / fs) : unwarp(w) * twoPi / fs;
}

// Band edges: k = 0..N, uniform in w from 19 000 Hz (k = 0) down to 10 Hz.
std::vector<double> bandEdges(std::uint32_t N, double fs)
{
    std::vector<double> e(N + 1);
    const double step = 3316.6923913175383 / N;
    for (std::uint32_t k = 0; k <= N; ++k)
        e[k] = angleOf(3334.7175194727924 - k * step, fs);
    return e;
}

// Resonator between edges hi and lo, 3 dB down at both edges.
zelResonator_t resonator(double hi, double lo)
{
    const double theta = (hi + lo) / 2;
    const double delta = theta - lo;
    const double l = 0.49881276637272776 / (1 - 0.5011872336272722 * std::cos(delta));
    const double r = (1 - std::sqrt(1 - l * l)) / l;
    const complex rotation = std::exp(complex(0, theta));
    return {r * rotation.real(), r * rotation.imag(), theta};
}

// The integration grid from -pi to pi, uniform in w (denser near 0), with
// e^{-i omega} and e^{-2 i omega} at each point.
struct grid_t {
    static constexpr int points = 2000;
    std::vector<double> omega;
    std::vector<complex> e1;
    std::vector<complex> e2;
};

grid_t integrationGrid(double fs)
{
    grid_t g;
    g.omega.resize(grid_t::points);
    g.e1.resize(grid_t::points);
    g.e2.resize(grid_t::points);
    const double W = 910.2392266268373 * std::log(1 + 0.002 * fs / 2);
    const double step = W * 0.0010005002501250625;
    for (int k = 0; k < grid_t::points; ++k) {
        const double omega = angleOf(-W + k * step, fs);
        g.omega[k] = omega;
        g.e1[k] = std::exp(complex(0, -omega));
        g.e2[k] = std::exp(complex(0, -2 * omega));
    }
    return g;
}

complex poleOf(const zelResonator_t& r)
{
    return complex(r.p_real, r.p_imag);
}

// Mixing weights, normalisation and degrees of freedom of the band made of
// resonators p0, p1, p2.
zelBandMix_t bandMix(const zelResonator_t& r0, const zelResonator_t& r1, const zelResonator_t& r2,
                     const grid_t& grid)
{
    const complex p[3] = {poleOf(r0), poleOf(r1), poleOf(r2)};
    const complex z(-1, -1.2246467991473532e-16);  // e^{i pi} as computed
    complex D[3], M[3];
    for (int k = 0; k < 3; ++k) {
        D[k] = 1.0 / (1.0 - p[k]);      // response at 0
        M[k] = 1.0 / (1.0 - p[k] * z);  // response at half the sample rate
    }
    const complex q = 1.0 / (M[2] * D[0] - D[2] * M[0]);
    const complex m0 = -q * (M[2] * D[1] - D[2] * M[1]);
    const complex m2 = -q * (M[1] * D[0] - D[1] * M[0]);

    // Trapezoid rule for (1/2pi) int |H|^2 and (1/2pi) int |H|^4.
    double sum2 = 0, sum4 = 0;
    double prevOmega = 0, prevH2 = 0, prevH4 = 0;
    for (int k = 0; k < grid_t::points; ++k) {
        const complex& e1 = grid.e1[k];
        const complex H = ((1.0 - grid.e2[k]) / 2.0) *
                          (m0 / (1.0 - p[0] * e1) + 1.0 / (1.0 - p[1] * e1) + m2 / (1.0 - p[2] * e1));
        const double h2 = H.real() * H.real() + H.imag() * H.imag();
        const double h4 = h2 * h2;
        const double omega = grid.omega[k];
        if (k > 0) {
            sum2 += (omega - prevOmega) * (prevH2 + h2) / 2;
            sum4 += (omega - prevOmega) * (prevH4 + h4) / 2;
        }
        prevOmega = omega;
        prevH2 = h2;
        prevH4 = h4;
    }
    const double P2 = sum2 * oneOverTwoPi;
    const double P4 = sum4 * oneOverTwoPi;
    return {m0.real(), m0.imag(), m2.real(), m2.imag(), 1 / P2, P2 * P2 / P4, {r0, r1, r2}};
}

// Second-order section over the band between edges u and v.
zelSection_t section(double u, double v)
{
    const double c = std::atan(std::sqrt(std::tan(u / 2) * std::tan(v / 2)));
    const double L = std::tan((u - v) / 2) * 3.8668886818530153;
    const double b2 = (1 - L) / (1 + L);
    return {-(1 + b2) * std::cos(2 * c), b2};
}

// Learn coefficients of a band whose dof is dof and whose top resonator sits
// at fHz, in single precision.
zelLearnCoeff_t learnCoeff(std::uint32_t learnblocksize, double dof, double fHz)
{
    int sign;
    zelLearnCoeff_t lc;
    lc.alpha = static_cast<float>(learnblocksize * dof);
    lc.logalpha = std::log(lc.alpha);
    lc.beta = 3.0f;
    lc.lgammaalpha = lgammaf_r(lc.alpha, &sign);
    lc.lgammabeta = lgammaf_r(lc.beta, &sign);
    lc.lgammaalphaplusabeta = lgammaf_r(lc.alpha + lc.beta, &sign);
    lc.digammaalpha = digamma(lc.alpha);
    lc.digammadiff = digamma(lc.beta) - lc.digammaalpha;
    if (fHz < 200) {
        lc.perceptualWeight = 1.0f;
        lc.logperceptualWeight = 0.0f;
    } else if (fHz > 4000) {
        lc.perceptualWeight = 20.0f;
        lc.logperceptualWeight = 2.9957323f;
    } else {
        lc.perceptualWeight = static_cast<float>(fHz * 0.005);
        lc.logperceptualWeight = std::log(lc.perceptualWeight);
    }
    const double M = 11.084955464278243 - 0.0035424777321391215 * warp(fHz);
    lc.speed = M < 4 ? 800.0f : M > 10 ? 2000.0f : static_cast<float>(M * 200);
    return lc;
}

}  // namespace

void zelFilterBank_t::computeDesign(double fs)
{
    if (fs == samplerate)
        return;
    samplerate = fs;
    learnblocksize = static_cast<std::uint32_t>(fs * 0.005);

    const std::uint32_t N = numBiquads;
    const std::uint32_t nb = N - 2;
    const std::vector<double> e = bandEdges(N, fs);

    fHz.resize(N);
    Pbq.resize(N);
    for (std::uint32_t i = 0; i < N; ++i) {
        Pbq[i] = resonator(e[i], e[i + 1]);
        fHz[i] = fs * oneOverTwoPi * Pbq[i].angle;
    }

    const grid_t grid = integrationGrid(fs);
    pmix.resize(nb);
    for (std::uint32_t b = 0; b < nb; ++b)
        pmix[b] = bandMix(Pbq[b], Pbq[b + 1], Pbq[b + 2], grid);

    release.resize(nb);
    for (std::uint32_t b = 0; b < nb; ++b) {
        const double tau = 70 / (fs * oneOverTwoPi * Pbq[b].angle) + 0.04;  // 70 periods + 40 ms
        release[b] = tau == 0 ? 0 : std::exp(-1 / (fs * tau));
    }

    activityDecay.assign(nb, std::exp(-4.8 * learnblocksize / fs));

    Sbq.resize(nb);
    for (std::uint32_t b = 0; b < nb; ++b)
        Sbq[b] = section(e[b + 1], e[b + 2]);

    lcoeff.resize(nb);
    for (std::uint32_t b = 0; b < nb; ++b)
        lcoeff[b] = learnCoeff(learnblocksize, pmix[b].dof, fHz[b]);

    logexpectednoise.assign(nb, -9.21f);
    logexpectedsnr.resize(nb);
    for (std::uint32_t b = 0; b < nb; ++b)
        logexpectedsnr[b] = static_cast<float>(0.01 + 0.0575 * b);

    biasOffset_dB = 14.0f;
    expectednoiseprob = 1e-08f;
    expectedsnrprob = 0.01f;
    initd[0] = initd[1] = 0.005f;
    maxprobsilence1 = 0.09090909f;    // 1/11
    minlogsnr = 0.0f;
    maxlogsnr = 6.9077554f;           // ln 1000
    initn1[0] = -0.046051703f;        // 0.005 ln 1e-4
    initn1[1] = -0.034538776f;        // 0.005 ln 1e-3
    shape = 0.4f;
    fastAdaptScale = 0.14476483f;     // 1/(3 ln 10): 30 dB gives full fast adaptation
}
