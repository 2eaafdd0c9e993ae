// The filter bank of the FPGA for a sample rate: numBiquads complex one-pole
// resonators (Pbq), combined three at a time into numBiquads - 2 band filters
// (pmix, with their normalisation K and degrees of freedom), the per-band
// second-order sections (Sbq) and release coefficients; and what the noise
// learner needs per band (lcoeff: gamma-model shapes and their lnGamma/digamma
// values, perceptual weight, learning speed), its priors and scalar settings.
// Index 0 is the highest frequency, for resonators and bands alike.
//
// A plain value: computing it touches no file and starts nothing, so tests
// and benchmarks build their own.
#pragma once

#include <cstdint>
#include <vector>

// One complex one-pole resonator (1 - r) / (1 - p z^-1).
struct zelResonator_t {
    double p_real;  // the pole p
    double p_imag;
    double angle;   // centre angle theta, radians per sample
};

// How one band filter mixes its three resonators b, b + 1, b + 2: weights m0,
// 1, m2 chosen so that the band response vanishes at 0 and at half the sample
// rate.
struct zelBandMix_t {
    double m0_real;
    double m0_imag;
    double m2_real;
    double m2_imag;
    double K;    // band normalisation: 1 / (noise power gain of the band filter)
    double dof;  // effective degrees of freedom per sample
    zelResonator_t poles[3];  // copies of resonators b, b + 1, b + 2
};

// Second-order section of one band.
struct zelSection_t {
    double b1;
    double b2;
};

// The learner's per-band gamma-model coefficients.
struct zelLearnCoeff_t {
    float alpha;                 // shape of the noise model: learnblocksize * dof
    float logalpha;              // ln alpha
    float beta;                  // second shape of the signal model, 3
    float lgammaalpha;           // lnGamma(alpha)
    float lgammabeta;            // lnGamma(beta)
    float lgammaalphaplusabeta;  // lnGamma(alpha + beta)
    float digammaalpha;          // psi(alpha)
    float digammadiff;           // psi(beta) - psi(alpha)
    float perceptualWeight;      // 1 below 200 Hz, 20 above 4 kHz, f / 200 between
    float logperceptualWeight;   // ln perceptualWeight
    float speed;                 // learning time constant in learn blocks, 800..2000
};

// The design members of the record and their computation; no platform access.
struct zelFilterBank_t {
    // Recomputes every design member for sample rate fs (Hz) and numBiquads
    // resonators; returns at once when fs equals samplerate. Needs
    // numBiquads >= 2 and fs > 0.
    void computeDesign(double fs);

    std::uint32_t numBiquads = 0;      // resonators; bands = numBiquads - 2
    double samplerate = 0;             // Hz; 0 until the first computation
    std::uint32_t learnblocksize = 0;  // samples per learn block (5 ms)
    std::vector<double> fHz;           // resonator centre frequencies, Hz
    std::vector<zelResonator_t> Pbq;   // resonators
    std::vector<zelBandMix_t> pmix;    // band mixing, per band
    std::vector<zelSection_t> Sbq;     // second-order sections, per band
    std::vector<double> release;       // release coefficient per sample, per band
    std::vector<double> activityDecay; // decay per learn block of the activity readings
    std::vector<float> logexpectednoise;  // prior mean of the noise log power
    float expectednoiseprob = 0;          // weight of that prior
    std::vector<float> logexpectedsnr;    // prior mean of the log SNR
    float expectedsnrprob = 0;            // weight of that prior
    float minlogsnr = 0;                  // bounds of the learned log SNR
    float maxlogsnr = 0;
    float initn1[2] = {0, 0};             // initial n1Noise, n1Signal
    float initd[2] = {0, 0};              // initial dNoise, dSignal
    float maxprobsilence1 = 0;            // weight above which silent blocks decay the statistics
    float shape = 0;                      // exponent of the threshold in the weight step
    float biasOffset_dB = 0;              // fixed bias added to every threshold, dB
    float fastAdaptScale = 0;             // log-power deviation -> fast-adaptation fraction
    std::vector<zelLearnCoeff_t> lcoeff;  // learner coefficients, per band
};
