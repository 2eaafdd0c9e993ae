/*
 * Reads and writes the unit's audio as WAV files through libsndfile, converting between a file's
 * own channel count and the unit's fixed interleaved stride, `channels`. WavReader checks the file
 * when it opens it, then hands out blocks that readBlock pads with zeros. WavWriter writes back
 * only the file's channels of each block. Each object owns one SNDFILE handle, which its
 * destructor closes.
 */
#include "wavFile.h"

#include "dspModel.h"

#include <algorithm>
#include <stdexcept>

namespace fpgasim {

WavReader::WavReader(const std::string& path)
{
    file = sf_open(path.c_str(), SFM_READ, &info);
    // With a null handle, sf_strerror reports why the last sf_open failed.
    if (!file)
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    if (info.channels < 1 || unsigned(info.channels) > channels) {
        // The handle is closed before each throw because a destructor does not run when its
        // constructor throws.
        sf_close(file);
        throw std::runtime_error(path + ": " + std::to_string(info.channels) +
                                 " channels; the unit has 1 to 8");
    }
    if (info.samplerate != int(sampleRate)) {
        sf_close(file);
        throw std::runtime_error(path + ": sample rate " + std::to_string(info.samplerate) +
                                 " Hz; the unit runs at 48000 Hz (convert it first, e.g. sox IN -r 48000 OUT.wav)");
    }
    buffer.resize(size_t(info.channels) * blockSamples);
}

WavReader::~WavReader()
{
    sf_close(file);
}

unsigned WavReader::readBlock(float* interleaved, unsigned blockFrames)
{
    // Clearing the whole block first gives silence to the unit's channels above the file's, and to
    // every frame past the end of the file.
    std::fill(interleaved, interleaved + size_t(blockFrames) * channels, 0.0f);
    // The buffer is sized for this call's block. For example, a stereo file read in blocks of 64
    // frames needs 128 floats.
    buffer.resize(size_t(info.channels) * blockFrames);
    const sf_count_t got = sf_readf_float(file, buffer.data(), blockFrames);
    // A negative or zero count from libsndfile is taken as no frames read.
    const unsigned n = got > 0 ? unsigned(got) : 0;
    for (unsigned i = 0; i < n; ++i)
        for (int c = 0; c < info.channels; ++c)
            interleaved[i * channels + unsigned(c)] = buffer[i * unsigned(info.channels) + unsigned(c)];
    return n;
}

void WavReader::rewind()
{
    if (sf_seek(file, 0, SEEK_SET) != 0)
        throw std::runtime_error(std::string("cannot rewind the audio file: ") + sf_strerror(file));
}

WavWriter::WavWriter(const std::string& path, unsigned fileChannels)
    : fileChannels(fileChannels)
{
    SF_INFO info {};
    info.samplerate = int(sampleRate);
    info.channels = int(fileChannels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    // Without clipping, floats beyond ±1.0 would wrap around when converted to 24-bit PCM.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

WavWriter::~WavWriter()
{
    sf_close(file);
}

void WavWriter::writeBlock(const float* interleaved, unsigned frames)
{
    buffer.resize(size_t(fileChannels) * frames);
    for (unsigned i = 0; i < frames; ++i)
        for (unsigned c = 0; c < fileChannels; ++c)
            buffer[i * fileChannels + c] = interleaved[i * channels + c];
    // A short write is treated as a failure, so the file never holds part of a block silently.
    if (sf_writef_float(file, buffer.data(), frames) != frames)
        throw std::runtime_error(std::string("cannot write the audio file: ") + sf_strerror(file));
}

} // namespace fpgasim
