#include "audio.h"

#include <cmath>

namespace fpgasim {

namespace {

constexpr double pi = 3.14159265358979323846;

double fromDb(double db)
{
    return std::pow(10.0, db / 10.0);
}

// Seconds a noise drift takes to settle, and its strength per √s.
constexpr double driftTime = 10.0;
constexpr double driftStrength = 1.5;

} // namespace

ChannelSource::ChannelSource(uint32_t seed, unsigned channel)
    : random(seed * 7919u + channel)
{
    std::uniform_real_distribution<double> slope(0.1, 0.5);
    std::uniform_real_distribution<double> ripple(-2.0, 2.0);
    // Channels differ in level and colour; band 0 is the highest frequency,
    // so a positive slope makes the noise heavier towards the low bands.
    const double baseDb = -66.0 + 2.5 * channel;
    const double slopeDb = slope(random);
    for (unsigned b = 0; b < bands; ++b) {
        double db = baseDb + slopeDb * b + ripple(random);
        // One channel carries mains hum in its lowest bands.
        if (channel == 3 && b >= bands - 2)
            db += 15.0;
        noiseFloor[b] = fromDb(db);
        // Wider bands at high frequencies average more independent samples
        // per block, so their block power fluctuates less.
        degreesOfFreedom[b] = 2.0 + 0.5 * (bands - 1 - b);
    }
    std::exponential_distribution<double> pause(1.0 / 2.0);
    stateLeft = pause(random);
}

void ChannelSource::advanceTalker()
{
    stateLeft -= blockSeconds;
    if (stateLeft <= 0.0) {
        talking = !talking;
        std::exponential_distribution<double> spurt(1.0 / 1.5);
        std::exponential_distribution<double> pause(1.0 / 2.0);
        stateLeft = talking ? spurt(random) : pause(random);
        if (talking) {
            syllableRate = std::uniform_real_distribution<double>(3.0, 6.0)(random);
            speechDb = std::uniform_real_distribution<double>(15.0, 35.0)(random);
            formantBand = std::uniform_real_distribution<double>(22.0, 32.0)(random);
            syllablePhase = 0.0;
        }
    }
    if (talking) {
        const double before = syllablePhase;
        syllablePhase += 2.0 * pi * syllableRate * blockSeconds;
        // Every syllable moves the spectral peak a little.
        if (std::floor(before / pi) != std::floor(syllablePhase / pi))
            formantBand += std::normal_distribution<double>(0.0, 1.5)(random);
        if (formantBand < 18.0 || formantBand > 36.0)
            formantBand = 27.0;
    }
    std::normal_distribution<double> step(0.0, 1.0);
    drift += -drift * blockSeconds / driftTime + driftStrength * std::sqrt(blockSeconds) * step(random);
}

void ChannelSource::nextBlock(std::array<float, bands>& accumulated)
{
    double envelope = 0.0;
    if (talking) {
        const double s = std::sin(syllablePhase);
        envelope = s > 0.0 ? s * s : 0.0;
    }
    const double noiseGain = fromDb(drift);
    const double speechGain = envelope * fromDb(speechDb);
    const double secondFormant = formantBand - 10.0;
    for (unsigned b = 0; b < bands; ++b) {
        double speech = 0.0;
        if (speechGain > 0.0) {
            const double d1 = (b - formantBand) / 5.0;
            const double d2 = (b - secondFormant) / 3.0;
            const double shape = std::exp(-0.5 * d1 * d1) + 0.25 * std::exp(-0.5 * d2 * d2) + 1e-3;
            speech = noiseFloor[formantBand < bands ? unsigned(formantBand) : bands - 1] * speechGain * shape;
        }
        const double mean = noiseFloor[b] * noiseGain + speech;
        const double k = degreesOfFreedom[b];
        std::gamma_distribution<double> fluctuation(k, 1.0 / k);
        accumulated[b] = float(blockSamples * mean * fluctuation(random));
    }
    advanceTalker();
}

AudioSource::AudioSource(uint32_t seed)
{
    for (unsigned c = 0; c < channels; ++c)
        channelSources.emplace_back(seed, c);
}

void AudioSource::nextBlock(BlockMeasurement& block)
{
    std::array<float, bands> accumulated;
    for (unsigned c = 0; c < channels; ++c) {
        channelSources[c].nextBlock(accumulated);
        double total = 0.0;
        for (unsigned b = 0; b < bands; ++b) {
            block.power[b][c] = accumulated[b];
            // No samples to take the peak of: the mean power stands in.
            block.level[b][c] = accumulated[b] / blockSamples;
            total += accumulated[b];
        }
        block.totalPower[c] = float(total);
        block.totalLevel[c] = float(total / blockSamples);
    }
}

} // namespace fpgasim
