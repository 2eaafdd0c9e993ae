#pragma once

#include <cstddef>

// Upper bound of the band count: the FPGA's band windows have 64 positions.
// The real-time steps keep their per-band scratch arrays of this size on the
// stack.
constexpr std::size_t maxBands = 64;
