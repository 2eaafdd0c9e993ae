// Preset names and operations, and the preset archive.
#include "presets/preset.h"
#include "request/requestContext.h"
#include "request/requestValues.h"

#include <algorithm>
#include <string>

using tinyxml2::XMLElement;
using namespace requestValues;

namespace {

constexpr uint32_t lastPreset = 100;
constexpr uint32_t listed = 100;
constexpr uint32_t sublistLength = 6;
constexpr uint32_t lastSublistStart = listed - sublistLength;

// A preset number: negative numbers count as the highest.
bool readPreset(const XMLElement* el, const char* name, uint32_t& n)
{
    int32_t value = 0;
    if (!readInt(el, name, value))
        return false;
    n = std::min(uint32_t(value), lastPreset);
    return true;
}

}

void requestContext::addPresetNames(XMLElement* list, uint32_t first, uint32_t count)
{
    for (uint32_t i = first; i < first + count; ++i) {
        XMLElement* name = list->InsertNewChildElement("name");
        name->SetAttribute("idx", i);
        name->SetText(presets->getPresetName(i).c_str());
    }
}

void requestContext::setCurrentPreset(uint32_t n)
{
    currentPreset = n < preset::autosaveSlot ? int32_t(n) : -1;
    changedSincePreset = false;
}

void requestContext::handlePreset()
{
    const XMLElement* req = command("preset");
    if (!req || !presets)
        return;
    std::lock_guard<std::mutex> hold(presets->presetMutex);

    for (const XMLElement* name = req->FirstChildElement("name"); name; name = name->NextSiblingElement("name")) {
        uint32_t n = 0;
        if (readPreset(name, "idx", n))
            presets->setPresetName(n, name->GetText() ? name->GetText() : "");
    }
    uint32_t n = 0;
    if (readPreset(req, "rename", n))
        presets->renameFile(n);
    if (readPreset(req, "store", n) && presets->store(n))
        setCurrentPreset(n);
    if (readPreset(req, "recall", n)) {
        presets->recall(n);
        // Every channel changed: the autosave slot must follow, or a power
        // cycle would bring back the state from before the recall.
        settingsChanged = true;
        setCurrentPreset(n);
    }
    if (readPreset(req, "delete", n)) {
        presets->deletePreset(n);
        if (int32_t(n) == currentPreset)
            currentPreset = -1;
    }

    int32_t value = 0;
    if (readInt(req, "list", value)) {
        XMLElement* out = answer("preset");
        out->SetAttribute("list", value != 0 ? 1u : 0u);
        if (currentPreset >= 0) {
            out->SetAttribute("current", currentPreset);
            out->SetAttribute("modified", changedSincePreset ? 1 : 0);
        }
        if (value != 0)
            addPresetNames(out, 0, listed);
        responseRoot->InsertEndChild(out);
    }
    if (readInt(req, "sublist", value)) {
        const uint32_t start = std::min(uint32_t(value), lastSublistStart);
        XMLElement* out = answer("preset");
        out->SetAttribute("sublist", start);
        addPresetNames(out, start, sublistLength);
        responseRoot->InsertEndChild(out);
    }
    if (req->Attribute("getdump"))
        presets->packDump();
    if (const XMLElement* upload = req->FirstChildElement("uploaddump")) {
        if (const char* text = upload->GetText(); text && presets->restoreDump(text))
            currentPreset = -1;
    }
}
