#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class zelController_i;

// One audio channel as the processor and its controllers see it: the
// channel's switches, the per-band values sent to the FPGA every cycle and
// the measurements of the last block. Band indices run from 0 to nbands - 1
// and are not checked.
class zelProcess_i {
public:
    virtual ~zelProcess_i() = default;

    virtual void addController(std::shared_ptr<zelController_i> controller) = 0;
    virtual void removeController(zelController_i* controller) = 0;

    virtual void setOn(double v) = 0;
    virtual double getOn() = 0;
    virtual double getDspActive() = 0;
    virtual void setLearn(double v) = 0;
    virtual double getLearn() = 0;

    virtual void setScale(int32_t band, double v) = 0;
    virtual double getScale(int32_t band) = 0;
    virtual void setWeight(int32_t band, double v) = 0;
    virtual double getWeight(int32_t band) = 0;
    virtual void fillScales(double v) = 0;
    virtual void fillWeights(double v) = 0;

    virtual std::vector<float>& powers() = 0;
    virtual float& powerExtra() = 0;
    virtual std::vector<float>& levels() = 0;
    virtual float& levelExtra() = 0;
    virtual std::vector<double>& scales() = 0;
    virtual std::vector<double>& weights() = 0;

    virtual void setAux(int32_t band, double v) = 0;
    virtual double getAux(int32_t band) = 0;

    // The registered controllers in the order the processor calls them.
    virtual const std::set<std::shared_ptr<zelController_i>>& getControllers() = 0;
};
