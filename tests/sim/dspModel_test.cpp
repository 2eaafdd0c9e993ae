// The model of the DSP driven by the real processor and learners, one block
// at a time in one process (unitInOneProcess.h): what it does to audio.
#include "testSignals.h"
#include "unitInOneProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace {

using fpgasim::blockSamples;
using fpgasim::channels;
using fpgasim::latencySamples;

// Runs channel signals (all the same length, a whole number of blocks)
// through the unit; returns the outputs.
std::vector<std::vector<float>> run(unitInOneProcess& unit, const std::vector<std::vector<float>>& inputs)
{
    const size_t samples = inputs[0].size();
    std::vector<std::vector<float>> outputs(inputs.size(), std::vector<float>(samples));
    float in[blockSamples * channels];
    float out[blockSamples * channels];
    for (size_t start = 0; start + blockSamples <= samples; start += blockSamples) {
        for (unsigned n = 0; n < blockSamples; ++n)
            for (unsigned c = 0; c < channels; ++c)
                in[n * channels + c] = c < inputs.size() ? inputs[c][start + n] : 0.0f;
        unit.step(in, out);
        for (unsigned n = 0; n < blockSamples; ++n)
            for (unsigned c = 0; c < inputs.size(); ++c)
                outputs[c][start + n] = out[n * channels + c];
    }
    return outputs;
}

double db(double powerRatio)
{
    return 10.0 * std::log10(powerRatio);
}

// Amplitude and phase of a sine of frequency f in x[from..] (correlation).
std::complex<double> phasor(const std::vector<float>& x, size_t from, double f)
{
    std::complex<double> sum = 0.0;
    for (size_t n = from; n < x.size(); ++n)
        sum += double(x[n]) * std::polar(1.0, -2 * testSignals::pi * f * n / testSignals::rate);
    return sum * (2.0 / double(x.size() - from));
}

}  // namespace

// With every weight 0 the gains are 1 and the bank gives back its input: an
// error far below the signal on white noise and on speech, one latency (one
// block) for every frequency, a flat magnitude from 40 Hz to 20 kHz.
TEST(DspModel, ReconstructsItsInputWithEveryGainAtOne)
{
    unitInOneProcess unit(false);
    const size_t samples = 200 * blockSamples; // 1 s
    const size_t settle = 50 * blockSamples;
    std::vector<std::vector<float>> inputs;
    for (unsigned c = 0; c + 1 < channels; ++c)
        inputs.push_back(testSignals::whiteNoise(samples, 0.1, 100 + c));
    inputs.push_back(testSignals::speechLike(samples, 0.1, 3).samples);
    const auto out = run(unit, inputs);

    const auto errorDb = [&](unsigned first, unsigned last) {
        double error = 0.0, signal = 0.0;
        for (unsigned c = first; c <= last; ++c)
            for (size_t n = settle; n + latencySamples < samples; ++n) {
                error += std::pow(double(out[c][n + latencySamples]) - inputs[c][n], 2);
                signal += std::pow(double(inputs[c][n]), 2);
            }
        return db(error / signal);
    };
    const double noiseError = errorDb(0, channels - 2), speechError = errorDb(channels - 1, channels - 1);
    std::printf("reconstruction error: white noise %.1f dB, speech %.1f dB\n", noiseError, speechError);
    EXPECT_LT(noiseError, -30.0);
    EXPECT_LT(speechError, -30.0);

    // Sines across the range: magnitude and group delay (from the phase
    // difference of two close frequencies).
    for (double f : { 40.0, 60.0, 200.0, 1000.0, 4000.0, 10000.0, 16000.0, 20000.0 }) {
        const double df = 20.0;
        std::vector<std::vector<float>> sines(2, std::vector<float>(samples));
        for (size_t n = 0; n < samples; ++n) {
            sines[0][n] = float(0.1 * std::sin(2 * testSignals::pi * f * n / testSignals::rate));
            sines[1][n] = float(0.1 * std::sin(2 * testSignals::pi * (f + df) * n / testSignals::rate));
        }
        unitInOneProcess fresh(false);
        const auto y = run(fresh, sines);
        const auto h0 = phasor(y[0], settle, f) / phasor(sines[0], settle, f);
        const auto h1 = phasor(y[1], settle, f + df) / phasor(sines[1], settle, f + df);
        const double gainDb = 20.0 * std::log10(std::abs(h0));
        const double delay = -std::arg(h1 / h0) / (2 * testSignals::pi * df) * testSignals::rate;
        std::printf("%6.0f Hz: %+.2f dB, group delay %+.1f samples\n", f, gainDb, delay);
        EXPECT_NEAR(gainDb, 0.0, 0.5) << f << " Hz";
        EXPECT_NEAR(delay, double(latencySamples), 1.0) << f << " Hz: the same latency in every band";
    }
}

// Fixed words, no learners: the bands above 2.5 kHz (0 to 19) closed to
// -20 dB and the rest open, and the other way round. Each side keeps its own
// gain: an open band must not lose level because bands far from it are
// closed (a synthesis from the resonators, whose terms all reached every
// frequency, cost the open low bands 5 to 10 dB here), and the closed side
// must not let the open one's skirts through.
TEST(DspModel, OpenBandsKeepTheirLevelBesideClosedOnes)
{
    struct Case {
        bool highClosed;
        std::vector<double> openHz, closedHz;
    };
    const Case cases[] = {
        { true, { 100.0, 300.0, 1000.0 }, { 12000.0, 16000.0 } },
        { false, { 8000.0, 12000.0, 16000.0 }, { 100.0, 300.0 } },
    };
    const double closedWeight = 1.0 - std::pow(0.1, 1.0 / 8.0); // (1 - w)^8 = -20 dB
    // The lowest bands close with their release, 0.6 s at 134 Hz: measure
    // the last second of four.
    const size_t samples = 800 * blockSamples;
    const size_t settle = 600 * blockSamples;
    for (const Case& c : cases) {
        unitInOneProcess unit(false);
        for (unsigned ch = 0; ch < channels; ++ch)
            for (unsigned b = 0; b < fpgasim::bands; ++b)
                unit.processor.get_zelProcess(ch)->setWeight(b, (b < 20) == c.highClosed ? closedWeight : 0.0);
        std::vector<double> freqs = c.openHz;
        freqs.insert(freqs.end(), c.closedHz.begin(), c.closedHz.end());
        std::vector<std::vector<float>> sines(freqs.size(), std::vector<float>(samples));
        for (size_t i = 0; i < freqs.size(); ++i)
            for (size_t n = 0; n < samples; ++n)
                sines[i][n] = float(0.1 * std::sin(2 * testSignals::pi * freqs[i] * n / testSignals::rate));
        const auto y = run(unit, sines);
        for (size_t i = 0; i < freqs.size(); ++i) {
            const double gainDb = 20.0 * std::log10(std::abs(phasor(y[i], settle, freqs[i]) / phasor(sines[i], settle, freqs[i])));
            const bool open = i < c.openHz.size();
            std::printf("high bands %s: %6.0f Hz %+.1f dB\n", c.highClosed ? "closed" : "open", freqs[i], gainDb);
            if (open)
                EXPECT_GT(gainDb, -1.0) << freqs[i] << " Hz, open";
            else
                EXPECT_LT(gainDb, -18.0) << freqs[i] << " Hz, closed";
        }
    }
}

// Enable word 0 passes the channel through untouched, one block late like
// every channel; any other value processes it.
TEST(DspModel, AChannelSwitchedOffIsBypassed)
{
    unitInOneProcess unit(false);
    unit.processor.get_zelProcess(2)->setOn(0.0);
    const size_t samples = 20 * blockSamples;
    std::vector<std::vector<float>> noise;
    for (unsigned c = 0; c < channels; ++c)
        noise.push_back(testSignals::whiteNoise(samples, 0.1, 200 + c));
    const auto out = run(unit, noise);
    // The switch reaches the FPGA with the first cycle, the block after that
    // is the first one it applies to.
    const size_t from = 2 * blockSamples;
    EXPECT_TRUE(std::equal(out[2].begin() + from + latencySamples, out[2].end(), noise[2].begin() + from));
    EXPECT_FALSE(std::equal(out[3].begin() + from + latencySamples, out[3].end(), noise[3].begin() + from));
}

// The real learners behind the model: speech-like talk spurts over noise
// (stationary on channel 0, slowly swinging ±4 dB on channel 1). Once they
// have learnt the noise, the pauses come out far quieter while the spurts
// keep their level (the least-squares gain of the output, one block late,
// onto the clean speech).
TEST(DspModel, SuppressesNoiseInThePausesAndKeepsTheSpeech)
{
    unitInOneProcess unit(true);
    const size_t samples = 40 * 200 * blockSamples; // 40 s
    const auto speech = testSignals::speechLike(samples, 0.05, 7);
    std::vector<std::vector<float>> inputs {
        testSignals::colouredNoise(samples, 0.003, 11),
        testSignals::colouredNoise(samples, 0.003, 12, 4.0, 8.0),
    };
    for (auto& x : inputs)
        for (size_t n = 0; n < samples; ++n)
            x[n] += speech.samples[n];
    const auto out = run(unit, inputs);

    // The second half, after the learners have had 20 s.
    const size_t from = samples / 2;
    for (unsigned c = 0; c < inputs.size(); ++c) {
        double pauseIn = 0, pauseOut = 0, speechOut = 0, speechPower = 0;
        for (size_t n = from; n + latencySamples < samples; ++n) {
            const double x = inputs[c][n], y = out[c][n + latencySamples], s = speech.samples[n];
            if (speech.talking[n]) {
                speechOut += y * s;
                speechPower += s * s;
            } else {
                pauseIn += x * x;
                pauseOut += y * y;
            }
        }
        const double reduction = db(pauseIn / pauseOut);
        const double speechChange = 20.0 * std::log10(speechOut / speechPower);
        std::printf("channel %u: noise in the pauses %.1f dB lower, speech level %+.1f dB\n", c, reduction,
                    speechChange);
        EXPECT_GT(reduction, c == 0 ? 11.0 : 8.0) << "channel " << c;
        EXPECT_GT(speechChange, -1.0) << "channel " << c;
    }
}

// The learner's activity readings model the gain the DSP applies: group by
// group they must agree with the gains the model really applied. Noise alone
// on every channel, so that every band settles at its suppressed gain.
TEST(DspModel, ActivityReadingsShowTheGainsTheModelApplies)
{
    unitInOneProcess unit(true);
    const size_t samples = 20 * 200 * blockSamples; // 20 s
    std::vector<std::vector<float>> inputs;
    for (unsigned c = 0; c < channels; ++c)
        inputs.push_back(testSignals::colouredNoise(samples, 0.003, 300 + c));
    run(unit, inputs);

    // Bands of group g: from edge g + 1 up to edge g; median of rank n/2.
    const unsigned edges[] = { 40, 34, 27, 20, 13, 6, 0 };
    for (unsigned c = 0; c < channels; ++c)
        for (unsigned g = 0; g < 6; ++g) {
            std::vector<double> appliedDb;
            for (unsigned b = edges[g + 1]; b < edges[g]; ++b)
                appliedDb.push_back(20.0 * std::log10(unit.model.appliedGain(c, b)));
            std::sort(appliedDb.begin(), appliedDb.end());
            const double median = appliedDb[appliedDb.size() / 2];
            const double reading = unit.learners[c]->getBandActivityMedian(int(g));
            if (c == 0)
                std::printf("group %u: applied %.1f dB (min %.1f), reading %.1f dB (min %.1f)\n", g, median,
                            appliedDb.front(), reading, unit.learners[c]->getBandActivityMin(int(g)));
            EXPECT_NEAR(reading, median, 3.0) << "channel " << c << " group " << g;
        }
}
