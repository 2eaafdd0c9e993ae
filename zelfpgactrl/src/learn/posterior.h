#pragma once

#include "design/designRecord.h"
#include "learn/bands.h"
#include "learn/fastMath.h"

#include <cstddef>

// What the posterior step reads and writes, per band.
struct posteriorBands {
    bandSpan<const CGammaFunction> gammaAlphaBeta;  // P(alpha + beta, .)
    bandSpan<const CGammaFunction> gammaBeta;       // P(beta, .)
    bandSpan<const float> y;                        // the block's band powers, normalised
    bandSpan<const float> logNoise;                 // the learned levels
    bandSpan<const float> logSignal;
    bandSpan<float> probNoise;  // out
    bandSpan<float> probSignal;  // out
};

// Posterior probability, per band, that the block's band power y is noise
// only (gamma distribution, shape alpha, scale from logNoise) rather than
// noise plus signal (compound distribution with shapes alpha and beta, scale
// from logSignal). The log-likelihood ratio is clamped to +-15 so that
// neither probability reaches 0 or 1.
//
// Three passes so that the two element-wise ones can run four bands per
// vector; only the middle one calls out of line (the incomplete gamma).
template <typename Math = fastMath>
void posteriorStep(const zelFilterBank_t& design, const posteriorBands& bands)
{
    const std::size_t nb = bands.y.size();
    const CGammaFunction* gammaAlphaBeta = bands.gammaAlphaBeta.data();
    const CGammaFunction* gammaBeta = bands.gammaBeta.data();
    const float* y = bands.y.data();
    const float* logNoise = bands.logNoise.data();
    const float* logSignal = bands.logSignal.data();
    float* probNoise = bands.probNoise.data();
    float* probSignal = bands.probSignal.data();
    // Above hi gives hi, at or below lo gives lo.
    const auto clamp = [](float x, float lo, float hi) { return x > hi ? hi : (x <= lo ? lo : x); };
    // The band coefficients side by side, so that the element-wise passes
    // load them as vectors.
    float alpha[maxBands], lgammaAlpha[maxBands], digammaAlpha[maxBands], digammaDiff[maxBands];
    float lbeta[maxBands];      // lnGamma(alpha + beta) - lnGamma(alpha) - lnGamma(beta)
    float alphaBeta[maxBands];  // alpha + beta
    for (std::size_t i = 0; i < nb; ++i) {
        const zelLearnCoeff_t& c = design.lcoeff[i];
        alpha[i] = c.alpha;
        lgammaAlpha[i] = c.lgammaalpha;
        digammaAlpha[i] = c.digammaalpha;
        digammaDiff[i] = c.digammadiff;
        lbeta[i] = (c.lgammaalphaplusabeta - c.lgammaalpha) - c.lgammabeta;
        alphaBeta[i] = c.alpha + c.beta;
    }

    float llNoise[maxBands];  // log-likelihood of noise, without the ln y term common to both
    float thetaSignal[maxBands];
    float argSum[maxBands];     // (y + sigmaS) / sigmaN, then P(alpha + beta, that)
    float argSignal[maxBands];  // sigmaS / sigmaN, then P(beta, that)
    float logTail[maxBands];    // ln(1 + y / sigmaS)
    float ratio[maxBands];      // ln of the incomplete-gamma ratio

    for (std::size_t i = 0; i < nb; ++i) {
        const float thetaN = clamp(logNoise[i] - digammaAlpha[i], -35.0f, 35.0f);
        const float sigmaN = Math::exp(thetaN);
        llNoise[i] = -(lgammaAlpha[i] + alpha[i] * thetaN) - y[i] / sigmaN;
        const float thetaS = clamp(logSignal[i] + digammaDiff[i], -35.0f, 35.0f);
        const float sigmaS = Math::exp(thetaS);
        thetaSignal[i] = thetaS;
        argSum[i] = (y[i] + sigmaS) / sigmaN;
        argSignal[i] = sigmaS / sigmaN;
        logTail[i] = Math::log(1.0f + y[i] / sigmaS);
    }

    Math::lowergamma(gammaAlphaBeta, argSum, nb);
    Math::lowergamma(gammaBeta, argSignal, nb);
    for (std::size_t i = 0; i < nb; ++i)
        ratio[i] = Math::log(argSum[i] / argSignal[i]);

    for (std::size_t i = 0; i < nb; ++i) {
        const float llSignal = ((lbeta[i] - alpha[i] * thetaSignal[i]) + ratio[i]) - alphaBeta[i] * logTail[i];
        const double e = Math::exp(clamp(llSignal - llNoise[i], -15.0f, 15.0f));
        probSignal[i] = static_cast<float>(e / (e + 1.0));
        probNoise[i] = 1.0f - probSignal[i];
    }
}

// Compiled once, in the learner's library, with its vectorisation options.
extern template void posteriorStep<fastMath>(const zelFilterBank_t&, const posteriorBands&);
