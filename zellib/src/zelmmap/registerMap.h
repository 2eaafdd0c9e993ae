#pragma once

#include <cstdint>

// The FPGA design's registers as the application uses them. Windows are
// placed relative to the physical base of the register space; each fits in
// one 4 KiB page. Words not named here are never accessed.
namespace zelRegisterMap {

constexpr uint32_t registerBase = 0x41200000u;

// Window start addresses, as offsets from registerBase.
constexpr uint32_t controlOffset = 0x2A00000u;
constexpr uint32_t sectionCoeffsOffset = 0x2A01000u;
constexpr uint32_t poleCoeffsOffset = 0x2A02000u;
constexpr uint32_t mixCoeffsOffset = 0x2A03000u;
constexpr uint32_t bandScalesOffset = 0x2A04000u;
constexpr uint32_t bandWeightsOffset = 0x2A05000u;
constexpr uint32_t bandPowersOffset = 0x2A06000u;
constexpr uint32_t bandLevelsOffset = 0x2A07000u;
constexpr uint32_t releaseCoeffsOffset = 0x2A08000u;
constexpr uint32_t routingOffset = 0x2A10000u;
constexpr uint32_t ioStatusOffset = 0x0u;

// Shapes of the accelerator's windows: every band window has 64 positions;
// the coefficient windows have 4 columns, the per-channel ones n_ch.
constexpr uint32_t bandPositions = 64;
constexpr uint32_t coeffColumns = 4;
constexpr uint32_t releaseColumns = 1;

// control window: n_ch + 8 words, one column.
constexpr uint32_t controlWordsBeyondChannels = 8;
constexpr uint32_t loadFlagWord = 0;
constexpr uint32_t dspVersionWord = 1;
constexpr uint32_t blockSettingWord = 6;
constexpr uint32_t blockSettingFactor = 62;
constexpr uint32_t channelEnableWord = 8;  // + channel

// Coefficient rows with fixed contents, and the measurement windows' extra
// per-channel value.
constexpr uint32_t fixedRowLow = 62;
constexpr uint32_t fixedRowHigh = 63;
constexpr uint32_t mixM2RowShift = 2;
constexpr uint32_t extraMeasurementPosition = 61;

// routing window (audio I/O): 32 words, one column.
constexpr uint32_t routingWords = 32;
constexpr uint32_t routingUpdateWord = 0;
constexpr uint32_t routingUpdateValue = 2;
constexpr uint32_t danteSourceWord = 16;
constexpr uint32_t aesSourceWord = 17;
constexpr uint32_t dspSourceWord = 18;

// ioStatus window (audio I/O): 12 words, one column.
constexpr uint32_t ioStatusWords = 12;
constexpr uint32_t statusWord = 0;
constexpr uint32_t audioResetWord = 1;
constexpr uint32_t aesRateWord = 2;

}  // namespace zelRegisterMap
