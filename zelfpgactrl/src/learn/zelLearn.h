#pragma once

#include "design/designRecord.h"
#include "learn/bands.h"
#include "learn/readings.h"
#include "learn/zelLearn_i.h"
#include "math/gamma.h"

#include <array>
#include <memory>
#include <vector>

class zelProcess_i;

// The noise learner of one channel. Every block, update() decides per band
// how likely the block is noise only, keeps probability-weighted statistics
// of the log band power for the noise and the signal class, estimates both
// levels from them and turns these into the FPGA's per-band scale (reciprocal
// suppression threshold) and weight (depth of suppression), written into the
// process for the processor to send at the next interrupt.
//
// reset() and update() run on the processing thread; everything else on
// request threads. Both, and every operation of the request threads except
// the forwarding switches (setOn, getOn, getDspActive, getLearn), take
// designMutex, which keeps settings, readings and learned data consistent
// with a running update: callers must not hold it.
class zelLearn_c : public zelLearn_i {
public:
    // design: the filter bank and switches it learns with, guarded by
    // designMutex; null for the process-wide design record.
    zelLearn_c(unsigned bands, std::shared_ptr<zelProcess_i> process, zelDesignState_t* design = nullptr);

    // Rebuilds the per-band machinery from its design, starts from the
    // initial statistics and writes the first scales and weights.
    void reset() override;
    void update() override;

    void setLearn(double v) override;
    double getLearn() override;

    double setBias(double dB) override;
    double getBias() override;
    double setAtten(double dB) override;
    double getAtten() override;
    double setBandBias(int group, double dB) override;
    double getBandBias(int group) override;
    double setBandAtten(int group, double dB) override;
    double getBandAtten(int group) override;

    double getLevelPeak() override;
    double getNoiseLevel() override;
    double getActivityMin() override;
    double getActivityMedian() override;
    double getBandLevelPeak(int group) override;
    double getBandNoiseLevel(int group) override;
    double getBandActivityMin(int group) override;
    double getBandActivityMedian(int group) override;

    // A copy taken under the lock: the caller may read it while updates go on.
    const std::vector<LearnedStats>& getLearnedData() override;
    void setLearnedData(const std::vector<LearnedStats>& v) override;
    void restartLearning() override;

private:
    // The design this learner reads; designMutex is held.
    const zelDesignState_t& design() const;
    // Parts of reset() and update() around the steps; designMutex is held.
    void normalisePowers(const zelFilterBank_t& design);
    void levels(const zelFilterBank_t& design);
    void output(const zelFilterBank_t& design);
    void spreadBias();
    void spreadAtten();

    std::shared_ptr<zelProcess_i> process;
    zelDesignState_t* designState;
    bool restartPending;
    std::vector<float> bandBias;   // dB per band, spread from the group values
    std::vector<float> bandAtten;  // dB per band, spread from the group values
    double bias;                   // channel-wide, dB
    double atten;                  // channel-wide, dB
    std::array<double, bandGroups> groupBias;   // offsets from bias; they sum to 0
    std::array<double, bandGroups> groupAtten;  // offsets from atten; all >= 0, one of them 0
    std::vector<double> activityState;
    learnerReadings readings;
    std::vector<LearnedStats> stats;
    std::vector<LearnedStats> statsPrev;  // state of the second-order smoother
    std::vector<float> probNoise;
    std::vector<float> probSignal;
    std::vector<float> logNoise;    // mean ln y of the noise class
    std::vector<float> logSignal;   // mean ln y of the signal class
    std::vector<float> logThreshold;
    std::vector<float> bandWeight;
    std::vector<CGammaFunction> gammaAlphaBeta;
    std::vector<CGammaFunction> gammaBeta;
    // What getLearnedData() hands out; touched only by request threads.
    std::vector<LearnedStats> learnedDataCopy;
    std::vector<float> bandAttenRatio;  // bandAtten as power ratios, for the weights
};

// A learner for `bands` bands, registered with `process`, on `design` (null:
// the process-wide design record).
std::shared_ptr<zelLearn_c> createLearner(unsigned bands, std::shared_ptr<zelProcess_i> process,
                                          zelDesignState_t* design = nullptr);
