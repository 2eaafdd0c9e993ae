#pragma once

#include <cstdint>
#include <memory>

class zelProcess_i;

// The DSP accelerator as the processing controller and the request API see
// it: the FPGA's first load, one exchange per block interrupt, the sample
// rate and the channels' process objects.
class zelProcessor_i {
public:
    virtual void initialise() = 0;
    virtual void processBlock() = 0;
    virtual void setSampleRate(double fs) = 0;
    virtual double getSampleRate() = 0;
    virtual uint32_t getDspVersion() = 0;
    virtual std::shared_ptr<zelProcess_i> get_zelProcess(uint32_t ch) = 0;
    virtual ~zelProcessor_i() = default;
};
