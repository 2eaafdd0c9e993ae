#pragma once

#include "audioio/audioStatus.h"
#include "zelmmap/zelmmap.h"

#include <cstdint>

// Field numbers of the audio I/O status register bank.
namespace ioField {
constexpr uint32_t accIrq = 0;
constexpr uint32_t maxIrq = 1;
constexpr uint32_t pllLockSs = 2;
constexpr uint32_t pllLockDs = 3;
constexpr uint32_t aesErr = 4;
constexpr uint32_t minVersion = 5;
constexpr uint32_t majVersion = 6;
constexpr uint32_t rstAudio = 7;
constexpr uint32_t aesFs = 8;
}  // namespace ioField

// The FPGA's audio input/output section: the routing block that picks the
// sources of the DSP input, the AES3 output and the Dante output, and the
// register bank with the interfaces' status, the design's version and the
// audio reset bit.
class zel8dio {
public:
    explicit zel8dio(uint32_t registerBase);

    uint32_t readField(uint32_t field);
    int writeField(uint32_t field, uint32_t value);
    uint8_t setIoSelect(uint8_t select);
    uint8_t getIoSelect();
    void refresh();
    audioStatus getStatus();
    uint32_t getVersion();

private:
    zelMMap<0, int> routing;
    zelMMap<0, int> ioStatus;
    uint16_t majVersion;
    uint16_t minVersion;
    audioStatus status;
    uint8_t ioSelect;
};
