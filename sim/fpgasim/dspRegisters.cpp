/*
 * Runs the DSP's side of one block in a fixed order: loadModel hands the model the coefficient
 * windows and each channel's scale, weight and enable words, writeMeasurement publishes the
 * block's band powers and levels, and markAnswer fills every answer word with answerMark so that
 * answered can tell when the software has rewritten them all. The latched channelWords outlive
 * each call, which is what lets a word still holding the mark keep the value from an earlier
 * block.
 */
#include "dspRegisters.h"

namespace fpgasim {

DspRegisters::DspRegisters(int memFd)
    : ioStatus(memFd, ioStatusAddress), control(memFd, controlAddress),
      poleCoeffs(memFd, poleCoeffsAddress),
      mixCoeffs(memFd, mixCoeffsAddress), releaseCoeffs(memFd, releaseCoeffsAddress),
      bandScales(memFd, bandScalesAddress), bandWeights(memFd, bandWeightsAddress),
      bandPowers(memFd, bandPowersAddress), bandLevels(memFd, bandLevelsAddress)
{
}

void DspRegisters::loadModel(DspModel& model)
{
    for (unsigned row = 0; row < bandPositions; ++row) {
        for (unsigned col = 0; col < coeffColumns; ++col) {
            const unsigned word = row * coeffColumns + col;
            coefficients.poles[row][col] = int32_t(poleCoeffs.read(word));
            coefficients.mix[row][col] = int32_t(mixCoeffs.read(word));
        }
        // The release window has one word per position, so it is read by row, not by the row-major
        // index the pole and mix windows use.
        coefficients.release[row] = int32_t(releaseCoeffs.read(row));
    }
    model.loadCoefficients(coefficients);
    for (unsigned c = 0; c < channels; ++c) {
        ChannelWords& w = channelWords[c];
        for (unsigned b = 0; b < bands; ++b) {
            // A word the software has not rewritten still reads answerMark; it is skipped rather
            // than decoded, so a late channel runs on its previous words.
            keepUnlessMarked(w.scales[b], bandScales.read(Window::at(b, c)));
            keepUnlessMarked(w.weights[b], bandWeights.read(Window::at(b, c)));
        }
        keepUnlessMarked(w.enable, control.read(channelEnableWord + c));
        model.setChannelWords(c, w);
    }
}

void DspRegisters::writeMeasurement(const BlockMeasurement& block)
{
    for (unsigned b = 0; b < bands; ++b)
        for (unsigned c = 0; c < channels; ++c) {
            bandPowers.writeFloat(Window::at(b, c), block.power[b][c]);
            bandLevels.writeFloat(Window::at(b, c), block.level[b][c]);
        }
    for (unsigned c = 0; c < channels; ++c) {
        // The channel's full-band totals go in the same two windows at the extra position.
        bandPowers.writeFloat(Window::at(extraPosition, c), block.totalPower[c]);
        bandLevels.writeFloat(Window::at(extraPosition, c), block.totalLevel[c]);
    }
}

void DspRegisters::markAnswer()
{
    for (unsigned b = 0; b < bands; ++b)
        for (unsigned c = 0; c < channels; ++c) {
            bandScales.write(Window::at(b, c), answerMark);
            bandWeights.write(Window::at(b, c), answerMark);
        }
    for (unsigned c = 0; c < channels; ++c)
        control.write(channelEnableWord + c, answerMark);
}

bool DspRegisters::answered() const
{
    // The software writes the channels in order, the last channel's enable
    // word last, so most looks end at the first read.
    for (unsigned c = channels; c-- > 0;)
        if (control.read(channelEnableWord + c) == answerMark)
            return false;
    // The enable words alone are not enough: one band word still marked means the answer is
    // incomplete.
    for (unsigned b = 0; b < bands; ++b)
        for (unsigned c = 0; c < channels; ++c)
            if (bandWeights.read(Window::at(b, c)) == answerMark || bandScales.read(Window::at(b, c)) == answerMark)
                return false;
    return true;
}

} // namespace fpgasim
