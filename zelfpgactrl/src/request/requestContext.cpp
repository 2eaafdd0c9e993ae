/*
 * Runs one request from either transport. The context parses the request text into itself and
 * builds a fresh response document with root zel8d. It then runs the handlers in a fixed order:
 * system, presets, channels and groups, the front-panel extras, then mime. An autosave follows.
 * For the front panel the answer is trimmed to one frame before it is printed compactly into
 * `out`.
 */
#include "request/requestContext.h"

#include "presets/preset.h"

#include <cstring>
#include <mutex>

using tinyxml2::XMLElement;

requestContext::requestContext() : tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE) {}

requestContext::~requestContext() = default;

int requestContext::webRequest(const std::string& text, std::string& out)
{
    return handle(text, out, transport::webSocket);
}

int requestContext::panelRequest(const std::string& text, std::string& out)
{
    int result = handle(text, out, transport::frontPanel);
    // What does not fit into one front-panel frame is not sent at all.
    if (out.size() + panelHeaderSize > panelFrameLimit)
        out.clear();
    return result;
}

int requestContext::handle(const std::string& text, std::string& out, transport from)
{
    // The request ends at its first NUL byte.
    if (Parse(text.data(), ::strnlen(text.data(), text.size())) != tinyxml2::XML_SUCCESS)
        return -1;

    response = std::make_unique<tinyxml2::XMLDocument>();
    responseRoot = response->NewElement("zel8d");
    response->InsertEndChild(responseRoot);
    answerBytes = 0;

    handleGlobal();
    handleIo();
    handleNetwork();
    handlePreset();
    // Only the channel commands change what a preset holds.
    const bool pending = settingsChanged;
    settingsChanged = false;
    handleChan(from);
    handleGroup(from);
    if (settingsChanged)
        changedSincePreset = true;
    settingsChanged = settingsChanged || pending;
    if (from == transport::frontPanel) {
        addUpdateStatus();
        addFirmwareStep();
        addChannelNames();
    }
    handleMimeCh();
    handleMimeGr();

    // The autosave runs before the panel fit, so an autosave failure element counts toward the
    // frame size.
    autosaveStep();
    if (from == transport::frontPanel)
        fitPanelAnswer();

    tinyxml2::XMLPrinter printer(nullptr, true);
    response->Print(&printer);
    out.append(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
    // responseRoot and answer() are usable only while handle runs.
    responseRoot = nullptr;
    response.reset();
    return 0;
}

const XMLElement* requestContext::command(const char* name) const
{
    const XMLElement* root = container();
    return root ? root->FirstChildElement(name) : nullptr;
}

const XMLElement* requestContext::container() const
{
    const tinyxml2::XMLNode* first = FirstChild();
    return first ? first->ToElement() : nullptr;
}

XMLElement* requestContext::answer(const char* name)
{
    return response->NewElement(name);
}

void requestContext::appendCounted(XMLElement* el)
{
    responseRoot->InsertEndChild(el);
    tinyxml2::XMLPrinter printer(nullptr, true);
    el->Accept(&printer);
    // CStrSize counts the closing NUL, hence the minus one.
    answerBytes += static_cast<size_t>(printer.CStrSize() - 1);
}

void requestContext::autosaveStep()
{
    if (!settingsChanged || !presets)
        return;
    std::lock_guard<std::mutex> lock(presets->presetMutex);
    // On failure settingsChanged stays true, so the next request tries again. A failure with
    // lastFailure 0 adds nothing to the answer.
    if (presets->autosave())
        settingsChanged = false;
    else if (presets->lastFailure() != 0)
        addPresetFailure(presets->lastFailure(), true);
}
