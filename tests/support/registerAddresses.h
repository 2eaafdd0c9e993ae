#pragma once

#include <cstdint>

// The physical addresses at which the tests look for the FPGA's registers,
// written out here rather than taken from the production register map: a
// wrong entry there must fail the tests, not move them along with it.
namespace testRegisters {

constexpr uint32_t ioStatus = 0x41200000;  // also the base of the register space the code is given
constexpr uint32_t base = ioStatus;
constexpr uint32_t control = 0x43C00000;
constexpr uint32_t sectionCoeffs = 0x43C01000;
constexpr uint32_t poleCoeffs = 0x43C02000;
constexpr uint32_t mixCoeffs = 0x43C03000;
constexpr uint32_t bandScales = 0x43C04000;
constexpr uint32_t bandWeights = 0x43C05000;
constexpr uint32_t bandPowers = 0x43C06000;
constexpr uint32_t bandLevels = 0x43C07000;
constexpr uint32_t releaseCoeffs = 0x43C08000;
constexpr uint32_t routing = 0x43C10000;
constexpr uint32_t spaceEnd = 0x43C11000;  // where the sandbox's /dev/mem ends

// The accelerator's nine windows, control up to the release coefficients.
constexpr uint32_t acceleratorBytes = releaseCoeffs + 0x1000 - control;

}  // namespace testRegisters
