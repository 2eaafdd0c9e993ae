// The DSP's side of the register space: what the FPGA reads of the words the
// software wrote, and where it puts each block's measurements. Used by the
// simulator and by tests that run the software and the model in one process.
#pragma once

#include "dspModel.h"
#include "registers.h"

namespace fpgasim {

// Written into every band-scale, band-weight and enable word after each
// interrupt; the software overwrites them all in its cycle. No value the
// software writes maps to it (a weight of about 16383.6, a square-rooted
// scale of about 67 million, an enable word other than 0 or -1.0).
constexpr uint32_t answerMark = 0x7FFF1234;

class DspRegisters {
public:
    explicit DspRegisters(int memFd);

    // Hands the model the words in force for the next block: the coefficient
    // windows as they are, and each scale, weight and enable word as the
    // software last wrote it (a word still marked keeps its earlier value,
    // as the FPGA's own registers would).
    void loadModel(DspModel& model);

    void writeMeasurement(const BlockMeasurement& block);

    // Marks the words the software must rewrite to answer the block.
    void markAnswer();
    // Whether every scale, weight and enable word has been rewritten since.
    bool answered() const;

    Window ioStatus;
    Window control;

private:
    static void keepUnlessMarked(int32_t& latched, uint32_t word)
    {
        if (word != answerMark)
            latched = int32_t(word);
    }

    Window poleCoeffs;
    Window mixCoeffs;
    Window releaseCoeffs;
    Window bandScales;
    Window bandWeights;
    Window bandPowers;
    Window bandLevels;
    CoefficientWords coefficients {};
    std::array<ChannelWords, channels> channelWords {};
};

} // namespace fpgasim
