// The FPGA's register windows as the simulator sees them: the same physical
// addresses the unit's software maps from /dev/mem, here the sandbox's
// shared stand-in file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fpgasim {

constexpr uint32_t ioStatusAddress = 0x41200000;
constexpr uint32_t controlAddress = 0x43C00000;
constexpr uint32_t bandWeightsAddress = 0x43C05000;
constexpr uint32_t bandPowersAddress = 0x43C06000;
constexpr uint32_t bandLevelsAddress = 0x43C07000;

constexpr unsigned channels = 8;
constexpr unsigned bands = 40;
// Position of the one further value per channel in the measurement windows.
constexpr unsigned extraPosition = 61;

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
