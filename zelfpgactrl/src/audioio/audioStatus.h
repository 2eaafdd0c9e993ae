#pragma once

#include <cstdint>

// State of the audio interfaces as last read from the FPGA.
struct audioStatus {
    uint8_t aesErr = 0;     // the AES receiver's 4-bit error field
    double aesRate = 0.0;   // measured AES sample rate, Hz
    bool pllLockDs = false;
    bool pllLockSs = false;
};
