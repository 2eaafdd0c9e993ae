// The FPGA's register windows as the simulator sees them: the same register
// map and physical addresses the unit's software maps from /dev/mem, here
// the sandbox's shared stand-in file.
#pragma once

#include "zelmmap/registerMap.h"

#include <cstddef>
#include <cstdint>

namespace fpgasim {

using namespace zelRegisterMap;

constexpr uint32_t ioStatusAddress = registerBase + ioStatusOffset;
constexpr uint32_t controlAddress = registerBase + controlOffset;
constexpr uint32_t poleCoeffsAddress = registerBase + poleCoeffsOffset;
constexpr uint32_t mixCoeffsAddress = registerBase + mixCoeffsOffset;
constexpr uint32_t releaseCoeffsAddress = registerBase + releaseCoeffsOffset;
constexpr uint32_t bandScalesAddress = registerBase + bandScalesOffset;
constexpr uint32_t bandWeightsAddress = registerBase + bandWeightsOffset;
constexpr uint32_t bandPowersAddress = registerBase + bandPowersOffset;
constexpr uint32_t bandLevelsAddress = registerBase + bandLevelsOffset;

constexpr unsigned channels = 8;
constexpr unsigned bands = 40;
constexpr unsigned extraPosition = extraMeasurementPosition;

// One 4 KiB page of 32-bit registers.
class Window {
public:
    Window(int memFd, uint32_t address);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    uint32_t read(unsigned word) const { return words[word]; }
    void write(unsigned word, uint32_t value) { words[word] = value; }
    void writeFloat(unsigned word, float value);

    // Word of a band (position) and channel in a per-channel window.
    static unsigned at(unsigned position, unsigned channel) { return position * channels + channel; }

private:
    volatile uint32_t* words;
};

} // namespace fpgasim
