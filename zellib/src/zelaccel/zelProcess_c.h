#pragma once

#include "zelaccel/zelProcess_i.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

struct zelDesignState_t;

// One channel's values: what the processor exchanges with the FPGA every
// cycle and what the channel's controllers read and write in between.
class zelProcess_c : public zelProcess_i {
public:
    // design: where getDspActive finds the global switch, guarded by
    // designMutex; null for the process-wide design record.
    explicit zelProcess_c(uint32_t nbands, zelDesignState_t* design = nullptr);

    void addController(std::shared_ptr<zelController_i> controller) override;
    void removeController(zelController_i* controller) override;

    void setOn(double v) override;
    double getOn() override;
    double getDspActive() override;
    void setLearn(double v) override;
    double getLearn() override;

    void setScale(int32_t band, double v) override;
    double getScale(int32_t band) override;
    void setWeight(int32_t band, double v) override;
    double getWeight(int32_t band) override;
    void fillScales(double v) override;
    void fillWeights(double v) override;

    std::vector<float>& powers() override;
    float& powerExtra() override;
    std::vector<float>& levels() override;
    float& levelExtra() override;
    std::vector<double>& scales() override;
    std::vector<double>& weights() override;

    void setAux(int32_t band, double v) override;
    double getAux(int32_t band) override;

    const std::set<std::shared_ptr<zelController_i>>& getControllers() override;

private:
    zelDesignState_t* designState;
    // Set by request threads while the processing thread reads them.
    std::atomic<double> on{1.0};
    // Off until a learner switches it on, so that doing so requests a fresh start.
    std::atomic<double> learn{0.0};
    // The per-band lists are reached through accessors of the same names.
    std::vector<double> weightValues;
    std::vector<double> scaleValues;
    std::vector<float> powerValues;
    std::vector<float> levelValues;
    float powerExtraValue = 0.0f;
    float levelExtraValue = 0.0f;
    std::vector<double> aux;
    std::set<std::shared_ptr<zelController_i>> controllers;
};
