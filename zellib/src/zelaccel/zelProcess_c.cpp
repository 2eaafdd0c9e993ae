/*
 * Holds one channel's switches and per-band lists for the processor and its controllers. setOn and
 * setLearn clamp into [0, 1]; the band setters and getters index vectors sized nbands by the
 * constructor, and the bulk accessors hand out those vectors by reference for in-place reads and
 * writes. getDspActive combines the channel switch with the design's global switch under
 * designMutex. Controllers are kept alive by shared_ptr in a set, which addController fills and
 * removeController empties.
 */
#include "zelaccel/zelProcess_c.h"

#include "design/designRecord.h"
#include "zelaccel/zelController_i.h"

#include <algorithm>
#include <mutex>

namespace {

// 1.5 becomes 1, -0.2 and 0 become 0, 0.3 stays; NaN fails both tests and passes through.
double clampSwitch(double v)
{
    if (v > 1.0)
        return 1.0;
    if (v <= 0.0)
        return 0.0;
    return v;
}

}  // namespace

zelProcess_c::zelProcess_c(uint32_t nbands, zelDesignState_t* design)
    : designState(design),
      weightValues(nbands, 0.0),
      scaleValues(nbands, 0.0),
      powerValues(nbands, 0.0f),
      levelValues(nbands, 0.0f),
      aux(nbands, 0.0)
{
}

void zelProcess_c::addController(std::shared_ptr<zelController_i> controller)
{
    // Adding the same controller twice keeps a single entry.
    controllers.insert(std::move(controller));
}

void zelProcess_c::removeController(zelController_i* controller)
{
    // The set may hold the last reference: the controller's destructor calls
    // back in here, so it must run only once the set is consistent again.
    std::shared_ptr<zelController_i> released;
    // Every entry holding that pointer is erased; a pointer not in the set leaves it unchanged.
    for (auto it = controllers.begin(); it != controllers.end();) {
        if (it->get() == controller) {
            released = *it;
            it = controllers.erase(it);
        } else {
            ++it;
        }
    }
}

void zelProcess_c::setOn(double v)
{
    on = clampSwitch(v);
}

double zelProcess_c::getOn()
{
    return on;
}

double zelProcess_c::getDspActive()
{
    std::lock_guard lock(designMutex);
    // A channel switched off answers 0 without reading the design.
    if (on == 0.0)
        return 0.0;
    // A null design pointer falls back to the process-wide record.
    const zelDesignState_t& design = designState ? *designState : designRecord();
    // The answer is always exactly 0.0 or 1.0.
    return design.globalOn != 0.0 ? 1.0 : 0.0;
}

void zelProcess_c::setLearn(double v)
{
    learn = clampSwitch(v);
}

double zelProcess_c::getLearn()
{
    return learn;
}

void zelProcess_c::setScale(int32_t band, double v)
{
    scaleValues[band] = v;
}

double zelProcess_c::getScale(int32_t band)
{
    return scaleValues[band];
}

void zelProcess_c::setWeight(int32_t band, double v)
{
    weightValues[band] = v;
}

double zelProcess_c::getWeight(int32_t band)
{
    return weightValues[band];
}

void zelProcess_c::fillScales(double v)
{
    std::fill(scaleValues.begin(), scaleValues.end(), v);
}

void zelProcess_c::fillWeights(double v)
{
    std::fill(weightValues.begin(), weightValues.end(), v);
}

// The processor writes measurements straight into this vector through its data(); resizing it
// would break the band indices that assume nbands entries.
std::vector<float>& zelProcess_c::powers()
{
    return powerValues;
}

float& zelProcess_c::powerExtra()
{
    return powerExtraValue;
}

std::vector<float>& zelProcess_c::levels()
{
    return levelValues;
}

float& zelProcess_c::levelExtra()
{
    return levelExtraValue;
}

std::vector<double>& zelProcess_c::scales()
{
    return scaleValues;
}

std::vector<double>& zelProcess_c::weights()
{
    return weightValues;
}

void zelProcess_c::setAux(int32_t band, double v)
{
    aux[band] = v;
}

double zelProcess_c::getAux(int32_t band)
{
    return aux[band];
}

const std::set<std::shared_ptr<zelController_i>>& zelProcess_c::getControllers()
{
    // std::set orders shared_ptrs by the stored pointer, so this is address order.
    return controllers;
}
