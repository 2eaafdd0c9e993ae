#pragma once

#include "zelaccel/zelProcessor_i.h"
#include "zelmmap/zelmmap.h"

#include <cstdint>
#include <memory>
#include <vector>

// The processor of the FPGA's DSP accelerator: owns the accelerator's register
// windows and one process object per channel, loads the filter bank from the
// design record and exchanges measurements and per-band values every block.
// impl_t selects the accelerator generation; only 2 is built.
template <int impl_t>
class zelProcessor_c : public zelProcessor_i {
public:
    zelProcessor_c(uint32_t nbands, double sampleRate, uint32_t nchannels, uint32_t registerBase);
    ~zelProcessor_c() override = default;

    zelProcessor_c(const zelProcessor_c&) = delete;
    zelProcessor_c& operator=(const zelProcessor_c&) = delete;

    void initialise() override;
    void processBlock() override;
    void setSampleRate(double fs) override;
    double getSampleRate() override;
    uint32_t getDspVersion() override;
    std::shared_ptr<zelProcess_i> get_zelProcess(uint32_t ch) override;

private:
    // The caller holds designMutex.
    void loadCoefficients();
    void writeChannelValues(uint32_t c);

    std::vector<std::shared_ptr<zelProcess_i>> processes;
    uint32_t registerBase;
    uint32_t n_ch;
    zelMMap<17, int> sectionCoeffs;
    zelMMap<17, int> poleCoeffs;
    zelMMap<17, int> mixCoeffs;
    zelMMap<17, int> releaseCoeffs;
    zelMMap<5, int> bandScales;
    zelMMap<17, int> bandWeights;
    zelMMap<0, float> bandPowers;
    zelMMap<0, float> bandLevels;
    zelMMap<0, int> control;
    double sampleRate;
};

extern template class zelProcessor_c<2>;
