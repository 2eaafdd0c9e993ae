#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

// The window's checks are behaviour: a failed one must end the program with
// the condition's text, and the constructor maps the window inside its check.
#ifdef NDEBUG
#error "zelMMap needs assertions: build without NDEBUG"
#endif

// One mapped window of 32-bit FPGA registers from "/dev/mem", addressed by
// position and channel (all channels of a position are adjacent words).
// Values are converted to and from fixed point with fppos fractional bits;
// float windows (fppos 0) hold IEEE single values.
template <unsigned fppos, typename T>
class zelMMap {
    static_assert(sizeof(T) == 4, "registers are 32-bit words");
    static_assert(fppos < 31, "fixed-point format must keep the sign bit");

public:
    zelMMap(uint32_t startAddress, uint32_t elements, uint32_t channels)
        : elements(elements), channels(channels)
    {
        const uint32_t size = elements * channels * 4u;
        assert(mapMemory(startAddress, size) == 0);
    }

    ~zelMMap()
    {
        if (mem != nullptr)
            munmap(const_cast<uint32_t*>(mem), elements * channels * 4u);
        if (fd != -1)
            close(fd);
    }

    zelMMap(const zelMMap&) = delete;
    zelMMap& operator=(const zelMMap&) = delete;

    int mapMemory(uint32_t startAddress, uint32_t size)
    {
        fd = open("/dev/mem", O_RDWR);
        if (fd == -1)
            return -1;
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                       static_cast<off_t>(startAddress));
        if (p == MAP_FAILED)
            return -1;
        mem = static_cast<volatile uint32_t*>(p);
        return 0;
    }

    T read(uint32_t pos, uint32_t channel) const
    {
        const uint32_t word = readRaw(pos, channel);
        T value;
        std::memcpy(&value, &word, sizeof value);
        return value;
    }

    uint32_t readRaw(uint32_t pos, uint32_t channel) const
    {
        return mem[index(pos, channel)];
    }

    uint32_t write(uint32_t pos, uint32_t channel, double value)
    {
        return writeRaw(pos, channel, static_cast<uint32_t>(toFixed(value)));
    }

    uint32_t writeRaw(uint32_t pos, uint32_t channel, uint32_t value)
    {
        mem[index(pos, channel)] = value;
        return value;
    }

    // round(value * 2^fppos), halves away from zero, limited to the word's
    // range. NaN (e.g. the root of a negative scale) gives 0, as the ARM
    // conversion does, so that both targets write the same word. Rounds by
    // truncation and the exact remainder: no library call on the per-cycle path.
    static int32_t toFixed(double value)
    {
        const double scaled = value * static_cast<double>(1u << fppos);
        if (std::isnan(scaled))
            return 0;
        if (scaled >= 2147483647.0)
            return INT32_MAX;
        if (scaled <= -2147483648.0)
            return INT32_MIN;
        int32_t word = static_cast<int32_t>(scaled);
        const double remainder = scaled - word;
        if (remainder >= 0.5)
            ++word;
        else if (remainder <= -0.5)
            --word;
        return word;
    }

private:
    uint32_t index(uint32_t pos, uint32_t channel) const
    {
        assert(pos < elements);
        assert(channel < channels);
        return pos * channels + channel;
    }

    int32_t fd = -1;
    volatile uint32_t* mem = nullptr;
    uint32_t elements;
    uint32_t channels;
};
