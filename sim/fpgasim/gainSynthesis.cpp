#include "gainSynthesis.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

namespace fpgasim {

// Eigen's FFT (kissfft inside) on the real frames, half spectrum in and out,
// with its buffers kept so that a block allocates nothing once the plans
// exist.
struct GainSynthesis::Fft {
    Eigen::FFT<float> transform;
    std::array<float, frameLength> frame {};
    std::array<std::complex<float>, bins> spectrum {};

    Fft()
    {
        transform.SetFlag(Eigen::FFT<float>::HalfSpectrum);
        // The first transform of a length builds its plan: do it here.
        transform.fwd(spectrum.data(), frame.data(), frameLength);
        transform.inv(frame.data(), spectrum.data(), frameLength);
    }
};

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;

} // namespace

GainSynthesis::GainSynthesis()
    : fft(std::make_unique<Fft>())
{
    // The square root of a Hann window, analysis and synthesis alike: the two
    // overlapping halves' squares add up to 1, so unit gains give the input.
    for (unsigned n = 0; n < frameLength; ++n)
        window[n] = float(std::sqrt(0.5 - 0.5 * std::cos(2 * pi * (n + 0.5) / frameLength)));
    std::array<float, bands> even {};
    for (unsigned b = 0; b < bands; ++b)
        even[b] = float(rate / 2 * (b + 0.5) / bands);
    setBandCentres(even);
}

GainSynthesis::~GainSynthesis() = default;

void GainSynthesis::setBandCentres(const std::array<float, bands>& hz)
{
    std::array<unsigned, bands> order;
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&hz](unsigned a, unsigned b) { return hz[a] < hz[b]; });
    for (unsigned k = 0; k < bins; ++k) {
        const double f = std::max(k * rate / frameLength, 1.0);
        // Below the lowest centre and above the highest, the end band's gain.
        unsigned above = 0;
        while (above < bands && hz[order[above]] <= f)
            ++above;
        if (above == 0 || above == bands) {
            lowBand[k] = highBand[k] = order[above == 0 ? 0 : bands - 1];
            highShare[k] = 0.0f;
            continue;
        }
        const double lo = std::log(double(hz[order[above - 1]])), hi = std::log(double(hz[order[above]]));
        lowBand[k] = order[above - 1];
        highBand[k] = order[above];
        highShare[k] = float((std::log(f) - lo) / (hi - lo));
    }
}

void GainSynthesis::process(Channel& ch, const float* in, unsigned stride, const float* gains, float* out)
{
    // The frame: the block before, then this one.
    auto& frame = fft->frame;
    for (unsigned n = 0; n < blockLength; ++n) {
        frame[n] = ch.lastInput[n] * window[n];
        const float x = in[n * stride];
        frame[blockLength + n] = x * window[blockLength + n];
        ch.lastInput[n] = x;
    }
    // It spans both blocks: the mean of their gains.
    std::array<float, bands> frameGains;
    for (unsigned b = 0; b < bands; ++b) {
        const float g = gains ? gains[b] : 1.0f;
        frameGains[b] = 0.5f * (ch.lastGains[b] + g);
        ch.lastGains[b] = g;
    }
    auto& spectrum = fft->spectrum;
    fft->transform.fwd(spectrum.data(), frame.data(), frameLength);
    for (unsigned k = 0; k < bins; ++k)
        spectrum[k] *= frameGains[lowBand[k]] + highShare[k] * (frameGains[highBand[k]] - frameGains[lowBand[k]]);
    fft->transform.inv(frame.data(), spectrum.data(), frameLength);
    for (unsigned n = 0; n < blockLength; ++n) {
        out[n * stride] = ch.overlap[n] + frame[n] * window[n];
        ch.overlap[n] = frame[blockLength + n] * window[blockLength + n];
    }
}

} // namespace fpgasim
