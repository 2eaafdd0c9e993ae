#include "learn/zelLearn.h"

#include "learn/learnedRange.h"
#include "learn/levels.h"
#include "learn/output.h"
#include "learn/posterior.h"
#include "learn/readings.h"
#include "learn/statistics.h"
#include "zelaccel/zelProcess_i.h"

#include <cassert>
#include <mutex>

namespace {

// Tolerance of the incomplete-gamma continued fractions, 2^-22.
constexpr float gammaEps = 2.384185791015625e-07f;

}  // namespace

zelLearn_c::zelLearn_c(unsigned bands, std::shared_ptr<zelProcess_i> process, zelDesignState_t* design)
    : zelLearn_i(process),
      process(std::move(process)),
      designState(design),
      restartPending(false),
      bandBias(bands, 0.0f),
      bandAtten(bands, 0.0f),
      bias(0.0),
      atten(0.0),
      groupBias{},
      groupAtten{},
      bandAttenRatio(bands)
{
    attenuationRatios(bandAtten, bandAttenRatio);
}

std::shared_ptr<zelLearn_c> createLearner(unsigned bands, std::shared_ptr<zelProcess_i> process,
                                          zelDesignState_t* design)
{
    auto learner = std::make_shared<zelLearn_c>(bands, process, design);
    process->addController(learner);
    return learner;
}

const zelDesignState_t& zelLearn_c::design() const
{
    return designState ? *designState : designRecord();
}

void zelLearn_c::reset()
{
    std::lock_guard lock(designMutex);
    const zelDesignState_t& design = this->design();
    const std::size_t nb = design.numBiquads - 2;
    // The real-time steps keep per-band scratch on the stack, and the
    // settings are spread over the bands the learner was created with.
    assert(nb <= maxBands);
    assert(nb == bandBias.size());

    for (auto* v : {&stats, &statsPrev})
        v->resize(nb);
    for (auto* v : {&probNoise, &probSignal, &logNoise, &logSignal, &logThreshold, &bandWeight})
        v->resize(nb);
    activityState.resize(nb);

    gammaAlphaBeta.clear();
    gammaBeta.clear();
    for (std::size_t i = 0; i < nb; ++i) {
        const zelLearnCoeff_t& c = design.lcoeff[i];
        gammaAlphaBeta.emplace_back(c.alpha + c.beta, gammaEps);
        gammaBeta.emplace_back(c.beta, gammaEps);
    }
    for (std::size_t i = 0; i < nb; ++i)
        stats[i] = statsPrev[i] = initialStats(design);

    levels(design);
    output(design);
}

void zelLearn_c::update()
{
    std::lock_guard lock(designMutex);
    const zelDesignState_t& design = this->design();
    const bool learn = process->getLearn() != 0.0 && design.globalLearn != 0.0;
    // reset() builds the per-band state.
    assert(stats.size() == bandBias.size());

    const std::size_t nb = stats.size();
    normalisePowers(design);
    const bandSpan<const float> powers(process->powers().data(), nb);
    posteriorStep(design, {gammaAlphaBeta, gammaBeta, powers, logNoise, logSignal, probNoise, probSignal});
    statisticsStep(design, {restartPending, learn, process->powerExtra(), powers, probNoise, probSignal, stats,
                            statsPrev});
    restartPending = false;
    levels(design);
    output(design);
}

// Normalises each band power by the noise power gain of its band filter, in
// place: the readings see the normalised values too.
void zelLearn_c::normalisePowers(const zelFilterBank_t& design)
{
    std::vector<float>& powers = process->powers();
    for (std::size_t i = 0; i < stats.size(); ++i)
        powers[i] = powers[i] * static_cast<float>(design.pmix[i].K);
}

void zelLearn_c::levels(const zelFilterBank_t& design)
{
    levelsStep(design, {stats, logNoise, logSignal});
}

// The output step, its scales and weights into the process, then the
// readings from them.
void zelLearn_c::output(const zelFilterBank_t& design)
{
    const std::size_t nb = stats.size();
    float scale[maxBands];
    const bandSpan<float> scales(scale, nb);
    outputStep(design, {logNoise, logSignal, bandBias, bandAttenRatio, logThreshold, bandWeight, scales});
    // Through the bulk accessors: one virtual call per list, not per band.
    double* processScales = process->scales().data();
    double* processWeights = process->weights().data();
    for (std::size_t i = 0; i < nb; ++i) {
        processScales[i] = scale[i];
        processWeights[i] = bandWeight[i];
    }
    readingsStep(design,
                 {process->levelExtra(), bias, groupBias, bandSpan<const float>(process->powers().data(), nb),
                  bandSpan<const float>(process->levels().data(), nb), scales, bandWeight, logNoise, activityState},
                 readings);
}

const std::vector<LearnedStats>& zelLearn_c::getLearnedData()
{
    std::lock_guard lock(designMutex);
    learnedDataCopy = stats;
    return learnedDataCopy;
}

void zelLearn_c::setLearnedData(const std::vector<LearnedStats>& v)
{
    std::lock_guard lock(designMutex);
    // Every step indexes the statistics by the learner's bands.
    assert(v.size() == stats.size());
    // Statistics this learner could not have produced would drive its
    // outputs out of range: learning starts again instead.
    if (!learnedDataInRange(design(), v)) {
        restartPending = true;
        return;
    }
    statsPrev = v;
    stats = statsPrev;
    levels(design());
}

void zelLearn_c::restartLearning()
{
    std::lock_guard lock(designMutex);
    restartPending = true;
}

void zelLearn_c::setLearn(double v)
{
    std::lock_guard lock(designMutex);
    const double before = process->getLearn();
    process->setLearn(v);
    if (process->getLearn() == 1.0 && before != 1.0)
        restartPending = true;
}

double zelLearn_c::getLearn()
{
    return process->getLearn();
}
