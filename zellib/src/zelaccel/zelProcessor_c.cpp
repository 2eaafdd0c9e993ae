#include "zelaccel/zelProcessor_c.h"

#include "design/designRecord.h"
#include "zelaccel/zelController_i.h"
#include "zelaccel/zelProcess_c.h"
#include "zelmmap/registerMap.h"

#include <cassert>
#include <cmath>
#include <mutex>
#include <utility>

using namespace zelRegisterMap;

namespace {

// The constructor accepts 4 or 8 channels.
constexpr uint32_t maxChannels = 8;

// Fixed rows 62 and 63 of the mixing and pole windows, column by column.
constexpr double fixedMix[2][coeffColumns] = {
    {0.0, 0.0, 0.0, 0.0},
    {0.0, 0.0, 0.9999923706054688, 0.0},
};
constexpr double fixedPole[2][coeffColumns] = {
    {0.99, 0.0, 0.0, 0.0},
    {-0.99, 0.0, 0.0, 0.0},
};

}  // namespace

template <int impl_t>
zelProcessor_c<impl_t>::zelProcessor_c(uint32_t nbands, double sampleRate, uint32_t nchannels,
                                       uint32_t registerBase)
    : registerBase(registerBase),
      n_ch(nchannels),
      sectionCoeffs(registerBase + sectionCoeffsOffset, bandPositions, coeffColumns),
      poleCoeffs(registerBase + poleCoeffsOffset, bandPositions, coeffColumns),
      mixCoeffs(registerBase + mixCoeffsOffset, bandPositions, coeffColumns),
      releaseCoeffs(registerBase + releaseCoeffsOffset, bandPositions, releaseColumns),
      bandScales(registerBase + bandScalesOffset, bandPositions, nchannels),
      bandWeights(registerBase + bandWeightsOffset, bandPositions, nchannels),
      bandPowers(registerBase + bandPowersOffset, bandPositions, nchannels),
      bandLevels(registerBase + bandLevelsOffset, bandPositions, nchannels),
      control(registerBase + controlOffset, nchannels + controlWordsBeyondChannels, 1),
      sampleRate(sampleRate)
{
    assert((nchannels == 4) || (nchannels == 8));
    processes.resize(n_ch);
    {
        std::lock_guard lock(designMutex);
        auto& design = designRecord();
        design.numBiquads = nbands + 2;
        design.computeDesign(sampleRate);
    }
    for (uint32_t c = 0; c < n_ch; ++c) {
        processes[c] = std::make_shared<zelProcess_c>(nbands);
        processes[c]->setOn(1.0);
    }
}

template <int impl_t>
void zelProcessor_c<impl_t>::loadCoefficients()
{
    const auto& design = designRecord();
    const uint32_t nb = design.numBiquads - 2;

    for (uint32_t row = 0; row < bandPositions; ++row) {
        for (uint32_t col = 0; col < coeffColumns; ++col) {
            sectionCoeffs.writeRaw(row, col, 0);
            mixCoeffs.writeRaw(row, col, 0);
            poleCoeffs.writeRaw(row, col, 0);
        }
    }

    for (uint32_t b = 0; b < nb; ++b) {
        // The first two section columns are in units of 2^-16.
        const auto& s = design.Sbq[b];
        sectionCoeffs.write(b, 0, (1.0 - s.b2) * 0.5);
        sectionCoeffs.write(b, 1, s.b1 * 0.5);
        sectionCoeffs.write(b, 2, s.b2);
        sectionCoeffs.write(b, 3, 0.0);

        const auto& m = design.pmix[b];
        mixCoeffs.write(b, 0, m.m0_real);
        mixCoeffs.write(b, 1, m.m0_imag);
        mixCoeffs.write(b + mixM2RowShift, 2, m.m2_real);
        mixCoeffs.write(b + mixM2RowShift, 3, m.m2_imag);
    }

    for (uint32_t b = 0; b < nb + 2; ++b) {
        const auto& p = design.Pbq[b];
        poleCoeffs.write(b, 0, p.p_real);
        poleCoeffs.write(b, 1, p.p_imag);
        poleCoeffs.write(b, 2, 0.0);
        poleCoeffs.write(b, 3, 0.0);
    }

    const uint32_t fixedRows[2] = {fixedRowLow, fixedRowHigh};
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t col = 0; col < coeffColumns; ++col) {
            mixCoeffs.write(fixedRows[r], col, fixedMix[r][col]);
            poleCoeffs.write(fixedRows[r], col, fixedPole[r][col]);
        }
    }
}

template <int impl_t>
void zelProcessor_c<impl_t>::writeChannelValues(uint32_t c)
{
    zelProcess_i& process = *processes[c];
    // The lists through their bulk accessors: one virtual call per list, not per band.
    const double* scales = process.scales().data();
    const double* weights = process.weights().data();
    {
        // A learner's reset on a request thread (a new sample rate) writes
        // the scales and weights under the same lock.
        std::lock_guard lock(designMutex);
        const uint32_t nb = designRecord().numBiquads - 2;
        for (uint32_t b = 0; b < nb; ++b)
            bandScales.write(b, c, std::sqrt(scales[b]));
        for (uint32_t b = 0; b < nb; ++b)
            bandWeights.write(b, c, weights[b]);
    }

    // The channel's switch and the global one are read in the same hold.
    // The FPGA only tells zero from non-zero: -1.0 in its 17-bit format enables.
    double enable;
    {
        std::lock_guard lock(designMutex);
        enable = process.getOn();
        if (enable != 0.0)
            enable = designRecord().globalOn != 0.0 ? -131072.0 : 0.0;
    }
    control.write(channelEnableWord + c, 0, enable);
}

template <int impl_t>
void zelProcessor_c<impl_t>::initialise()
{
    for (const auto& process : processes)
        for (const auto& controller : process->getControllers())
            controller->reset();

    control.writeRaw(loadFlagWord, 0, 1);
    {
        std::lock_guard lock(designMutex);
        loadCoefficients();
    }
    for (uint32_t c = 0; c < n_ch; ++c)
        writeChannelValues(c);
    control.writeRaw(loadFlagWord, 0, 0);

    {
        std::lock_guard lock(designMutex);
        const auto& design = designRecord();
        const uint32_t nb = design.numBiquads - 2;
        for (uint32_t b = 0; b < nb; ++b)
            releaseCoeffs.write(b, 0, design.release[b]);
    }
    {
        std::lock_guard lock(designMutex);
        const uint32_t blockSetting = blockSettingFactor * n_ch * designRecord().learnblocksize;
        control.writeRaw(blockSettingWord, 0, blockSetting);
    }
}

template <int impl_t>
void zelProcessor_c<impl_t>::processBlock()
{
    // Each channel's lists fetched once per cycle, not once per word.
    float* powers[maxChannels];
    float* levels[maxChannels];
    for (uint32_t c = 0; c < n_ch; ++c) {
        powers[c] = processes[c]->powers().data();
        levels[c] = processes[c]->levels().data();
    }

    {
        // Every measurement in one hold: a learner's reset on a request
        // thread reads them too.
        std::lock_guard lock(designMutex);
        const auto& design = designRecord();
        const uint32_t nb = design.numBiquads - 2;
        const float blockSize = static_cast<float>(design.learnblocksize);
        for (uint32_t c = 0; c < n_ch; ++c)
            processes[c]->powerExtra() = bandPowers.read(extraMeasurementPosition, c);
        for (uint32_t b = 0; b < nb; ++b)
            for (uint32_t c = 0; c < n_ch; ++c)
                powers[c][b] = bandPowers.read(b, c) / blockSize;
        for (uint32_t b = 0; b < nb; ++b)
            for (uint32_t c = 0; c < n_ch; ++c)
                levels[c][b] = bandLevels.read(b, c);
        for (uint32_t c = 0; c < n_ch; ++c)
            processes[c]->levelExtra() = bandLevels.read(extraMeasurementPosition, c);
    }

    for (uint32_t c = 0; c < n_ch; ++c)
        writeChannelValues(c);

    // Controllers take designMutex themselves; none is held here.
    for (const auto& process : processes)
        for (const auto& controller : process->getControllers())
            controller->update();
}

template <int impl_t>
void zelProcessor_c<impl_t>::setSampleRate(double fs)
{
    if (sampleRate == 0.0 || sampleRate == fs)
        return;
    // The new design is computed while processing goes on with the old one;
    // a cycle waits only for the swap and the register writes.
    zelFilterBank_t next;
    {
        std::lock_guard lock(designMutex);
        next.numBiquads = designRecord().numBiquads;
    }
    next.computeDesign(fs);

    control.writeRaw(loadFlagWord, 0, 1);
    {
        std::lock_guard lock(designMutex);
        auto& design = designRecord();
        std::swap(static_cast<zelFilterBank_t&>(design), next);
        loadCoefficients();
        // Everything that depends on the block length follows the new rate,
        // as after initialise: release coefficients and the block setting.
        const uint32_t nb = design.numBiquads - 2;
        for (uint32_t b = 0; b < nb; ++b)
            releaseCoeffs.write(b, 0, design.release[b]);
        control.writeRaw(blockSettingWord, 0, blockSettingFactor * n_ch * design.learnblocksize);
    }
    control.writeRaw(loadFlagWord, 0, 0);
    sampleRate = fs;

    // The learners' gamma functions and statistics belong to the old block
    // length; each reset takes designMutex itself.
    for (const auto& process : processes)
        for (const auto& controller : process->getControllers())
            controller->reset();
}

template <int impl_t>
double zelProcessor_c<impl_t>::getSampleRate()
{
    return sampleRate;
}

template <int impl_t>
uint32_t zelProcessor_c<impl_t>::getDspVersion()
{
    return control.readRaw(dspVersionWord, 0);
}

template <int impl_t>
std::shared_ptr<zelProcess_i> zelProcessor_c<impl_t>::get_zelProcess(uint32_t ch)
{
    assert(ch < n_ch);
    return processes[ch];
}

template class zelProcessor_c<2>;
