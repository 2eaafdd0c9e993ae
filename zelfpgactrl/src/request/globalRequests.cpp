// The unit-wide switches: global processing and learning, boot mode, and the
// front panel's request for its firmware.
#include "design/designRecord.h"
#include "presets/preset.h"
#include "request/requestContext.h"
#include "request/requestValues.h"
#include "zelfpft.h"

#include <algorithm>
#include <string>

using tinyxml2::XMLElement;
using namespace requestValues;

namespace {

constexpr const char* softwareVersion = "1.5";
constexpr uint32_t lastBootMode = 2;

}

void requestContext::handleGlobal()
{
    const XMLElement* req = command("global");
    if (!req)
        return;
    XMLElement* out = answer("global");
    {
        std::lock_guard hold(designMutex);
        zelDesign_t& design = designRecord();
        double value = 0.0;
        if (readNumber(req, "on", value))
            design.globalOn = std::clamp(value, 0.0, 1.0);
        out->SetAttribute("on", design.globalOn);
        if (readNumber(req, "learn", value))
            design.globalLearn = std::clamp(value, 0.0, 1.0);
        out->SetAttribute("learn", design.globalLearn);
        out->SetAttribute("fallbackmode", unsigned(design.fallbackMode));
    }
    out->SetAttribute("swVersion", softwareVersion);
    // A context without the FPGA (fuzzing, benchmarks) answers no DSP version.
    if (!processors.empty()) {
        const uint32_t dsp = processors[0]->getDspVersion();
        out->SetAttribute("dspVersion", (std::to_string(dsp >> 24) + "." + std::to_string((dsp >> 16) & 0xFF)).c_str());
    }

    int32_t bootMode = 0;
    if (readInt(req, "onBoot", bootMode) && presets) {
        // Negative modes count as the highest.
        std::lock_guard<std::mutex> hold(presets->presetMutex);
        const uint32_t mode = std::min(uint32_t(bootMode), lastBootMode);
        presets->applyBootMode(mode);
        // Mode 2 recalls preset 0; the others bring back no user preset.
        if (mode == lastBootMode)
            setCurrentPreset(0);
        else
            currentPreset = -1;
    }
    double firmware = 0.0;
    if (readNumber(req, "reqFPFirmware", firmware) && firmware >= 1.0 && firmwareTransfer)
        firmwareTransfer->requestFirmware();
    responseRoot->InsertEndChild(out);
}
