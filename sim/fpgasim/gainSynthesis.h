// Puts the per-band gains on a channel's audio: a gain curve through the
// bands' centres, with no phase of its own, applied by weighted overlap-add
// of frames two learn blocks long, one block apart. Each block's output is
// the block before, so every frequency comes out one block (5 ms) late.
//
// A causal synthesis with no delay must give its response the phase that
// goes with how its gain changes over frequency, and that phase counts as
// distortion of the speech wherever the gain curve has an edge; one block
// of look-ahead is enough to do without it (sim/README.md has the figures).
#pragma once

#include "registers.h"

#include <array>
#include <memory>

namespace fpgasim {

class GainSynthesis {
public:
    static constexpr unsigned blockLength = 240;
    static constexpr unsigned frameLength = 2 * blockLength;
    static constexpr unsigned bins = frameLength / 2 + 1;

    // One channel's part: the input and gains of the block before, and the
    // second half of the last frame, still to be added to the next. Before
    // the first block: silence at unit gain.
    struct Channel {
        Channel() { lastGains.fill(1.0f); }
        std::array<float, blockLength> lastInput {};
        std::array<float, blockLength> overlap {};
        std::array<float, bands> lastGains;
    };

    GainSynthesis();
    ~GainSynthesis();
    GainSynthesis(const GainSynthesis&) = delete;
    GainSynthesis& operator=(const GainSynthesis&) = delete;

    // Band b's centre in Hz at 48 kHz; any order.
    void setBandCentres(const std::array<float, bands>& hz);

    // One block: in[n * stride] for the block's samples, gains the block's
    // amplitude gain per band (nullptr: all 1). Writes the block before,
    // gained, to out[n * stride].
    void process(Channel& ch, const float* in, unsigned stride, const float* gains, float* out);

private:
    struct Fft;
    std::unique_ptr<Fft> fft;
    std::array<float, frameLength> window {};
    // Each bin's gain interpolates between two bands' gains (log frequency).
    std::array<unsigned, bins> lowBand {};
    std::array<unsigned, bins> highBand {};
    std::array<float, bins> highShare {};
};

} // namespace fpgasim
