// What the simulated FPGA measures when it is given no recording, generated
// directly as band powers: per channel a coloured noise floor that drifts
// slowly, and talkers whose speech-like bursts (talk spurts of syllables with
// a moving spectral peak) come and go. Every channel has its own random
// stream, so channels differ, and a seed makes a run repeatable.
#pragma once

#include "dspModel.h"
#include "registers.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace fpgasim {

class ChannelSource {
public:
    ChannelSource(uint32_t seed, unsigned channel);

    // Power of every band accumulated over the next block, then advances the
    // signal's state by one block.
    void nextBlock(std::array<float, bands>& accumulated);

private:
    void advanceTalker();

    std::mt19937 random;
    std::array<double, bands> noiseFloor {}; // mean power per sample
    std::array<double, bands> degreesOfFreedom {};
    double drift = 0.0; // slow level change of the noise, in dB
    bool talking = false;
    double stateLeft = 0.0;   // seconds until the talker starts or stops
    double syllableRate = 4.0; // Hz
    double syllablePhase = 0.0;
    double formantBand = 28.0; // band of the speech spectrum's peak
    double speechDb = 25.0;    // speech peak above the noise floor
};

class AudioSource {
public:
    explicit AudioSource(uint32_t seed);
    void nextBlock(BlockMeasurement& block);

private:
    std::vector<ChannelSource> channelSources;
};

} // namespace fpgasim
