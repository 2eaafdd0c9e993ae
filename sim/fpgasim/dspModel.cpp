#include "dspModel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace fpgasim {

namespace {

// Four bands (or resonators) side by side: GCC's vector extensions give SSE
// on x86 without relying on the auto-vectoriser for the reductions.
typedef float v4 __attribute__((vector_size(16)));

v4 load(const float* p)
{
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(float* p, v4 v)
{
    std::memcpy(p, &v, sizeof v);
}

v4 splat(float x)
{
    return v4 { x, x, x, x };
}

v4 vmin(v4 a, v4 b)
{
    return a < b ? a : b;
}

v4 vmax(v4 a, v4 b)
{
    return a > b ? a : b;
}

// Fixed-point formats of the words (value = word / 2^fractional bits).
double q17(int32_t word)
{
    return word / 131072.0;
}

double q5(int32_t word)
{
    return word / 32.0;
}

constexpr double pi = 3.14159265358979323846;

} // namespace

DspModel::DspModel() = default;

void DspModel::loadCoefficients(const CoefficientWords& words)
{
    std::array<int32_t, resonators * 2> poleWords;
    for (unsigned k = 0; k < resonators; ++k) {
        poleWords[2 * k] = words.poles[k][0];
        poleWords[2 * k + 1] = words.poles[k][1];
        poleRe[k] = float(q17(words.poles[k][0]));
        poleIm[k] = float(q17(words.poles[k][1]));
    }
    // Band b's first mixing pair is in row b, its second two rows further down.
    for (unsigned b = 0; b < bands; ++b) {
        m0Re[b] = float(q17(words.mix[b][0]));
        m0Im[b] = float(q17(words.mix[b][1]));
        m2Re[b] = float(q17(words.mix[b + mixM2RowShift][2]));
        m2Im[b] = float(q17(words.mix[b + mixM2RowShift][3]));
        release[b] = float(q17(words.release[b]));
    }
    isLoaded = std::any_of(poleWords.begin(), poleWords.end(), [](int32_t w) { return w != 0; });
    if (isLoaded && poleWords != loadedPoleWords) {
        // Band b is centred on the middle one of its resonators, b + 1.
        std::array<float, bands> centres;
        for (unsigned b = 0; b < bands; ++b)
            centres[b] = float(std::arg(std::complex<double>(poleRe[b + 1], poleIm[b + 1])) * sampleRate / (2 * pi));
        synthesis.setBandCentres(centres);
    }
    loadedPoleWords = poleWords;
}

void DspModel::setChannelWords(unsigned channel, const ChannelWords& words)
{
    Channel& ch = state[channel];
    for (unsigned b = 0; b < bands; ++b) {
        const double root = q5(words.scales[b]);
        ch.scale[b] = float(root * root);
        ch.weight[b] = float(q17(words.weights[b]));
    }
    // The FPGA tells only zero from non-zero.
    ch.enabled = words.enable != 0;
}

void DspModel::processBlock(const float* in, float* out, BlockMeasurement& measurement)
{
    for (unsigned c = 0; c < channels; ++c)
        processChannel(state[c], in, out, c, measurement);
}

void DspModel::processChannel(Channel& ch, const float* in, float* out, unsigned channel, BlockMeasurement& m)
{
    float totalPower = 0.0f;
    float totalLevel = 0.0f;
    for (unsigned n = 0; n < blockSamples; ++n) {
        const float x = in[n * channels + channel];
        totalPower += x * x;
        totalLevel = std::max(totalLevel, x * x);
    }
    m.totalPower[channel] = totalPower;
    m.totalLevel[channel] = totalLevel;

    // Unloaded or bypassed, the output is the input, one block late like
    // the gained output, so that switching changes nothing but the gains.
    const std::array<float, blockSamples> delayedInput = ch.synth.lastInput;
    const auto passDelayedInput = [&] {
        for (unsigned n = 0; n < blockSamples; ++n)
            out[n * channels + channel] = delayedInput[n];
    };
    if (!isLoaded) {
        synthesis.process(ch.synth, in + channel, channels, nullptr, out + channel);
        passDelayedInput();
        for (unsigned b = 0; b < bands; ++b) {
            m.power[b][channel] = 0.0f;
            m.level[b][channel] = 0.0f;
            ch.gainSum[b] = blockSamples;
        }
        return;
    }

    constexpr unsigned bandVectors = bands / 4;
    static_assert(bands % 4 == 0, "bands fill whole vectors");
    v4 power[bandVectors];
    v4 level[bandVectors];
    v4 gainSum[bandVectors];
    for (unsigned v = 0; v < bandVectors; ++v)
        power[v] = level[v] = gainSum[v] = splat(0.0f);
    const bool enabled = ch.enabled;

    for (unsigned n = 0; n < blockSamples; ++n) {
        const float x = in[n * channels + channel];
        // Resonators: r <- p r + x.
        for (unsigned k = 0; k < resonatorLanes; k += 4) {
            const v4 pr = load(poleRe + k), pi = load(poleIm + k);
            const v4 rr = load(ch.resRe + k), ri = load(ch.resIm + k);
            store(ch.resRe + k, pr * rr - pi * ri + x);
            store(ch.resIm + k, pr * ri + pi * rr);
        }
        for (unsigned v = 0; v < bandVectors; ++v) {
            const unsigned b = 4 * v;
            // Band filter: m0 r_b + r_{b+1} + m2 r_{b+2}, then (1 - z^-2) / 2.
            const v4 r0r = load(ch.resRe + b), r0i = load(ch.resIm + b);
            const v4 r1r = load(ch.resRe + b + 1), r1i = load(ch.resIm + b + 1);
            const v4 r2r = load(ch.resRe + b + 2), r2i = load(ch.resIm + b + 2);
            const v4 a0r = load(m0Re + b), a0i = load(m0Im + b);
            const v4 a2r = load(m2Re + b), a2i = load(m2Im + b);
            const v4 ur = a0r * r0r - a0i * r0i + r1r + a2r * r2r - a2i * r2i;
            const v4 ui = a0r * r0i + a0i * r0r + r1i + a2r * r2i + a2i * r2r;
            const v4 sr = (ur - load(ch.mixPrev2Re + b)) * 0.5f;
            const v4 si = (ui - load(ch.mixPrev2Im + b)) * 0.5f;
            store(ch.mixPrev2Re + b, load(ch.mixPrevRe + b));
            store(ch.mixPrev2Im + b, load(ch.mixPrevIm + b));
            store(ch.mixPrevRe + b, ur);
            store(ch.mixPrevIm + b, ui);
            const v4 p = sr * sr + si * si;
            power[v] += p;
            level[v] = vmax(level[v], p);

            // Gain: the band's power, smoothed over about a learn block (the
            // span the learner judges), against the threshold: below it
            // (power × scale < 1) the detector falls at once to how far below
            // it is and recovers with the band's release; the weight sets how
            // deep that takes the gain.
            const v4 smooth = load(ch.smoothed + b);
            const v4 e = smooth + (p - smooth) * (1.0f / blockSamples);
            store(ch.smoothed + b, e);
            const v4 below = vmin(e * load(ch.scale + b) - 1.0f, splat(0.0f));
            const v4 held = load(ch.held + b);
            const v4 released = below + load(release + b) * (held - below);
            const v4 h = vmax(below, released);
            store(ch.held + b, h);
            const v4 g1 = 1.0f + h * load(ch.weight + b);
            const v4 g2 = g1 * g1;
            const v4 g4 = g2 * g2;
            gainSum[v] += enabled ? g4 * g4 : splat(1.0f);
        }
    }
    for (unsigned v = 0; v < bandVectors; ++v)
        for (unsigned j = 0; j < 4; ++j) {
            m.power[4 * v + j][channel] = power[v][j];
            m.level[4 * v + j][channel] = level[v][j];
            ch.gainSum[4 * v + j] = gainSum[v][j];
        }
    std::array<float, bands> blockGains;
    for (unsigned b = 0; b < bands; ++b)
        blockGains[b] = ch.gainSum[b] / blockSamples;
    synthesis.process(ch.synth, in + channel, channels, blockGains.data(), out + channel);
    if (!enabled)
        passDelayedInput();
}

} // namespace fpgasim
