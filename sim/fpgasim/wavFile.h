// Audio files in and out through libsndfile, one learn block at a time. A
// file's channels go to the unit's first channels; the unit's other channels
// get silence, and only the file's channels are written back.
#pragma once

#include "registers.h"

#include <sndfile.h>

#include <string>
#include <vector>

namespace fpgasim {

class WavReader {
public:
    // Throws with a message for the user if the file cannot be read, has more
    // channels than the unit or is not at the unit's rate of 48 kHz.
    explicit WavReader(const std::string& path);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    unsigned fileChannels() const { return unsigned(info.channels); }
    long long frames() const { return info.frames; }

    // Fills blockFrames frames of all channels (interleaved, sample-major),
    // zeros past the end; returns the number of frames taken from the file.
    unsigned readBlock(float* interleaved, unsigned blockFrames);
    void rewind();

private:
    SF_INFO info {};
    SNDFILE* file = nullptr;
    std::vector<float> buffer;
};

class WavWriter {
public:
    // 48 kHz, 24-bit PCM, the given number of channels; samples beyond full
    // scale are clipped.
    WavWriter(const std::string& path, unsigned fileChannels);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Writes the file's channels of frames frames (interleaved, all channels).
    void writeBlock(const float* interleaved, unsigned frames);

private:
    unsigned fileChannels;
    SNDFILE* file = nullptr;
    std::vector<float> buffer;
};

} // namespace fpgasim
