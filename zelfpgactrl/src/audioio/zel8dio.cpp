/*
 * Drives the FPGA audio section through two register windows: routing holds the source words, and
 * ioStatus holds status, version and reset. readField cuts a field out of its ioStatus word using
 * the fieldLayouts table, and refresh caches the status fields for getStatus. setIoSelect writes
 * three source words, then the update word, then pulses the reset bit low and then high.
 */
#include "audioio/zel8dio.h"

#include "zelmmap/registerMap.h"

using namespace zelRegisterMap;

namespace {

struct fieldLayout {
    uint32_t word;
    uint32_t firstBit;
    uint32_t width;
};

// Indexed by field number (ioField).
constexpr fieldLayout fieldLayouts[] = {
    {statusWord, 0, 1},       // accIrq
    {statusWord, 1, 1},       // maxIrq
    {statusWord, 2, 1},       // pllLockSs
    {statusWord, 3, 1},       // pllLockDs
    {statusWord, 4, 4},       // aesErr
    {statusWord, 16, 8},      // minVersion
    {statusWord, 24, 8},      // majVersion
    {audioResetWord, 0, 1},   // rstAudio
    {aesRateWord, 0, 32},     // aesFs
};
constexpr uint32_t fieldCount = sizeof fieldLayouts / sizeof fieldLayouts[0];

// The AES rate counter counts in 1/512 of a period of the 100 MHz clock.
constexpr double aesClockHz = 100000000.0;
constexpr double aesCountUnits = 512.0;

}  // namespace

// ioSelect starts at 0xFF so that setIoSelect(0) does not match the cached value and really writes
// the routing.
zel8dio::zel8dio(uint32_t registerBase)
    : routing(registerBase + routingOffset, routingWords, 1),
      ioStatus(registerBase + ioStatusOffset, ioStatusWords, 1),
      majVersion(0),
      minVersion(0),
      ioSelect(0xFF)
{
    setIoSelect(0);
    majVersion = static_cast<uint16_t>(readField(ioField::majVersion));
    minVersion = static_cast<uint16_t>(readField(ioField::minVersion));
}

uint32_t zel8dio::readField(uint32_t field)
{
    if (field >= fieldCount)
        return 0;
    const fieldLayout& f = fieldLayouts[field];
    const uint32_t word = ioStatus.readRaw(f.word, 0);
    // A 32-bit width is handled apart because 1u << 32 is undefined. For example, aesErr, bits 4
    // to 7, gets the mask 0xF.
    const uint32_t mask = f.width == 32 ? 0xFFFFFFFFu : (1u << f.width) - 1u;
    return (word >> f.firstBit) & mask;
}

int zel8dio::writeField(uint32_t field, uint32_t value)
{
    if (field != ioField::rstAudio)
        return -1;
    const uint32_t word = ioStatus.readRaw(audioResetWord, 0);
    // The read-modify-write changes only bit 0 and keeps the rest of the word.
    ioStatus.writeRaw(audioResetWord, 0, (word & ~1u) | (value & 1u));
    return 0;
}

uint8_t zel8dio::setIoSelect(uint8_t select)
{
    if (select == ioSelect)
        return ioSelect;
    // Any nonzero select is stored as 1.
    if (select == 0) {
        ioSelect = 0;
        routing.writeRaw(danteSourceWord, 0, 2);
        routing.writeRaw(aesSourceWord, 0, 1);
        routing.writeRaw(dspSourceWord, 0, 0);
    } else {
        ioSelect = 1;
        routing.writeRaw(dspSourceWord, 0, 1);
        routing.writeRaw(aesSourceWord, 0, 2);
        routing.writeRaw(danteSourceWord, 0, 0);
    }
    routing.writeRaw(routingUpdateWord, 0, routingUpdateValue);
    writeField(ioField::rstAudio, 0);
    writeField(ioField::rstAudio, 1);
    return ioSelect;
}

uint8_t zel8dio::getIoSelect()
{
    return ioSelect;
}

void zel8dio::refresh()
{
    status.aesErr = static_cast<uint8_t>(readField(ioField::aesErr));
    // A count of 1066667 is 1066667 / 512 = 2083.33 clock periods, so the rate is 100e6 / 2083.33
    // = 48000 Hz.
    status.aesRate = aesClockHz / (readField(ioField::aesFs) / aesCountUnits);
    status.pllLockDs = readField(ioField::pllLockDs) != 0;
    status.pllLockSs = readField(ioField::pllLockSs) != 0;
}

audioStatus zel8dio::getStatus()
{
    return status;
}

uint32_t zel8dio::getVersion()
{
    // The major version goes in the low 16 bits and the minor version in the high 16.
    return static_cast<uint32_t>(majVersion) | (static_cast<uint32_t>(minVersion) << 16);
}
