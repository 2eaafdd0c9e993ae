// Preset names and operations, and the preset archive.
#include "presets/preset.h"
#include "request/requestContext.h"
#include "request/requestValues.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

using tinyxml2::XMLElement;
using namespace requestValues;

namespace {

// Presets are numbered 0 to 100. readPreset clamps every number a request gives into that range.
constexpr uint32_t lastPreset = 100;
// The full list names presets 0 to 99. A sublist names six in a row and starts at most at 94, so
// its last name is never past 99.
constexpr uint32_t listed = 100;
constexpr uint32_t sublistLength = 6;
constexpr uint32_t lastSublistStart = listed - sublistLength;

// A preset number: negative numbers count as the highest.
bool readPreset(const XMLElement* el, const char* name, uint32_t& n)
{
    int32_t value = 0;
    if (!readInt(el, name, value))
        return false;
    // Out-of-range input lands on 100. A negative value becomes huge in the cast and is then
    // clamped: "-3" gives 100, "42" gives 42, and "4000000000" (saturated by readInt to
    // 2147483647) gives 100.
    n = std::min(uint32_t(value), lastPreset);
    return true;
}

// Why a preset write stored nothing, in the words the page shows.
std::string notStoredReason(int error)
{
    // ENOSPC and EINVAL get the page's own wording. Any other error gets the C library's text
    // after the same prefix.
    if (error == ENOSPC)
        return "not stored: flash full";
    if (error == EINVAL)
        return "not stored: not a preset archive";
    return std::string("not stored: ") + std::strerror(error);
}

}

void requestContext::addPresetFailure(int error, bool autosave)
{
    // The autosave attribute appears only for a failed autosave, with value 0. A failed write from
    // the request itself carries just the error.
    XMLElement* out = answer("preset");
    if (autosave)
        out->SetAttribute("autosave", 0u);
    out->SetAttribute("error", notStoredReason(error).c_str());
    responseRoot->InsertEndChild(out);
}

void requestContext::addPresetNames(XMLElement* list, uint32_t first, uint32_t count)
{
    // Names go from first to first+count-1, each tagged with its idx. Callers keep this inside
    // 0..99: the full list starts at 0 with 100, and a sublist is clamped to start at most at 94.
    for (uint32_t i = first; i < first + count; ++i) {
        XMLElement* name = list->InsertNewChildElement("name");
        name->SetAttribute("idx", i);
        name->SetText(presets->getPresetName(i).c_str());
    }
}

void requestContext::setCurrentPreset(uint32_t n)
{
    // A slot at or above preset::autosaveSlot is never shown as current, so storing there sets -1.
    // Either way the settings now match, so the modified mark is cleared.
    currentPreset = n < preset::autosaveSlot ? int32_t(n) : -1;
    changedSincePreset = false;
}

void requestContext::handlePreset()
{
    const XMLElement* req = command("preset");
    if (!req || !presets)
        return;
    // The mutex is held for the whole request, so renames, writes and the listing below all see
    // one state of the presets.
    std::lock_guard<std::mutex> hold(presets->presetMutex);

    // Every name child renames its idx slot. A name element without text sets an empty name.
    for (const XMLElement* name = req->FirstChildElement("name"); name; name = name->NextSiblingElement("name")) {
        uint32_t n = 0;
        if (readPreset(name, "idx", n))
            presets->setPresetName(n, name->GetText() ? name->GetText() : "");
    }
    // Why a write of this request stored nothing, answered at the end.
    int failure = 0;
    // Only the first failing write is kept. lastFailure is read right after that call, before a
    // later write could replace it.
    const auto note = [this, &failure](bool written) {
        if (!written && failure == 0)
            failure = presets->lastFailure();
    };
    uint32_t n = 0;
    if (readPreset(req, "rename", n))
        note(presets->renameFile(n));
    // The fixed order (names, rename, store, recall, delete) means one request that stores and
    // recalls the same slot recalls what it just stored.
    if (readPreset(req, "store", n)) {
        const bool stored = presets->store(n);
        note(stored);
        if (stored)
            setCurrentPreset(n);
    }
    bool notRecalled = false;
    if (readPreset(req, "recall", n)) {
        if (presets->recall(n)) {
            // Every channel changed: the autosave slot must follow, or a power
            // cycle would bring back the state from before the recall.
            settingsChanged = true;
            setCurrentPreset(n);
        } else {
            // Deleted meanwhile (by another client or the front panel): the
            // asker must not take the unchanged settings for the preset.
            notRecalled = true;
        }
    }
    // The delete's result is not noted, so a failed delete adds nothing to the answer.
    if (readPreset(req, "delete", n)) {
        presets->deletePreset(n);
        if (int32_t(n) == currentPreset)
            currentPreset = -1;
    }

    int32_t value = 0;
    // list="0" answers only current and modified. Any other value also adds the names of presets 0
    // to 99.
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
        // A start past 94 is pulled back so six names fit. "97" answers 94 to 99, and "-1" becomes
        // huge in the cast and also gives 94.
        const uint32_t start = std::min(uint32_t(value), lastSublistStart);
        XMLElement* out = answer("preset");
        out->SetAttribute("sublist", start);
        addPresetNames(out, start, sublistLength);
        responseRoot->InsertEndChild(out);
    }
    if (req->Attribute("getdump"))
        presets->packDump();
    if (const XMLElement* upload = req->FirstChildElement("uploaddump")) {
        if (const char* text = upload->GetText()) {
            // Only an uploaddump element with text is restored. A successful restore leaves no
            // preset marked current.
            const bool restored = presets->restoreDump(text);
            note(restored);
            if (restored)
                currentPreset = -1;
        }
    }
    // The failure comes after the list answers and carries no autosave attribute.
    if (failure != 0)
        addPresetFailure(failure, false);
    if (notRecalled) {
        XMLElement* out = answer("preset");
        out->SetAttribute("error", "not recalled: no preset is stored in that slot");
        responseRoot->InsertEndChild(out);
    }
}
