// A model of the FPGA's DSP as its registers describe it, one learn block at
// a time: the analysis bank that measures the band powers, the per-band gains
// that the scale, weight and release words define, and the synthesis that
// puts those gains on the audio, one block late. It knows nothing of how the
// words were computed: it decodes the fixed-point words it is given, so a
// fault in the words is heard as wrong audio. sim/README.md describes the
// design.
#pragma once

#include "gainSynthesis.h"
#include "registers.h"

#include <array>
#include <cstdint>

namespace fpgasim {

// Samples in one learn block at 48 kHz: the FPGA accumulates band powers
// over it and raises its interrupt at its end.
constexpr unsigned blockSamples = 240;
constexpr double sampleRate = 48000.0;
constexpr double blockSeconds = blockSamples / sampleRate;
// The output is the input of one block before, gained (gainSynthesis.h).
constexpr unsigned latencySamples = blockSamples;
static_assert(GainSynthesis::blockLength == blockSamples, "the synthesis works in learn blocks");

// Complex one-pole resonators: band b combines resonators b, b + 1, b + 2.
constexpr unsigned resonators = bands + 2;
// Per-band and per-resonator arrays are padded to whole vectors of four.
constexpr unsigned bandLanes = (bands + 3) / 4 * 4;
constexpr unsigned resonatorLanes = (resonators + 3) / 4 * 4;

struct BlockMeasurement {
    // Power accumulated over the block, per band and channel.
    std::array<std::array<float, channels>, bands> power;
    // The largest instantaneous power of the block, per band and channel.
    std::array<std::array<float, channels>, bands> level;
    // The same two of the channel's full-band input (position 61).
    std::array<float, channels> totalPower;
    std::array<float, channels> totalLevel;
};

// The raw words of the coefficient windows the model uses, as the software
// left them (sim/README.md: why the section words take no part).
struct CoefficientWords {
    std::array<std::array<int32_t, coeffColumns>, bandPositions> poles {};
    std::array<std::array<int32_t, coeffColumns>, bandPositions> mix {};
    std::array<int32_t, bandPositions> release {};
};

// The raw per-channel words of one block: band scales, band weights, enable.
struct ChannelWords {
    std::array<int32_t, bands> scales {};
    std::array<int32_t, bands> weights {};
    int32_t enable = 0;
};

class DspModel {
public:
    DspModel();

    // Decodes the coefficient words. Until poles have been loaded (all pole
    // words 0) the DSP passes its input through and measures silence.
    void loadCoefficients(const CoefficientWords& words);
    void setChannelWords(unsigned channel, const ChannelWords& words);

    // One learn block of all channels, interleaved (sample-major):
    // in and out hold blockSamples × channels values.
    void processBlock(const float* in, float* out, BlockMeasurement& measurement);

    // Amplitude gain of each band averaged over the last block (1 where the
    // channel is bypassed), for comparisons with what the software models.
    float appliedGain(unsigned channel, unsigned band) const { return state[channel].gainSum[band] / blockSamples; }

    bool loaded() const { return isLoaded; }

private:
    // One channel's state and its decoded per-channel words, laid out so that
    // the per-sample loops run over bands in vector lanes.
    struct Channel {
        alignas(16) float resRe[resonatorLanes] {};
        alignas(16) float resIm[resonatorLanes] {};
        alignas(16) float mixPrevRe[bandLanes] {};   // band mix one sample ago
        alignas(16) float mixPrevIm[bandLanes] {};
        alignas(16) float mixPrev2Re[bandLanes] {};  // two samples ago
        alignas(16) float mixPrev2Im[bandLanes] {};
        alignas(16) float smoothed[bandLanes] {};    // band power over about a block
        alignas(16) float held[bandLanes] {};        // the gain detector's state, -1..0
        alignas(16) float scale[bandLanes] {};
        alignas(16) float weight[bandLanes] {};
        alignas(16) float gainSum[bandLanes] {};
        GainSynthesis::Channel synth;
        bool enabled = false;
    };

    void processChannel(Channel& ch, const float* in, float* out, unsigned channel, BlockMeasurement& m);

    alignas(16) float poleRe[resonatorLanes] {};
    alignas(16) float poleIm[resonatorLanes] {};
    alignas(16) float m0Re[bandLanes] {};
    alignas(16) float m0Im[bandLanes] {};
    alignas(16) float m2Re[bandLanes] {};
    alignas(16) float m2Im[bandLanes] {};
    alignas(16) float release[bandLanes] {};
    GainSynthesis synthesis;
    std::array<int32_t, resonators * 2> loadedPoleWords {};
    bool isLoaded = false;
    std::array<Channel, channels> state {};
};

} // namespace fpgasim
