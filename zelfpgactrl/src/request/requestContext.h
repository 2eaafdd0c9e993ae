#pragma once

#include "audioio/zel8dio.h"
#include "zelaccel/zelProcessor_i.h"
#include "zelchannelctrl/channelParams.h"

#include <tinyxml2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class preset;
class zelfpft;

// The request handler shared by the browser's WebSocket sessions and the
// front panel: one XML request in, one compact XML answer (root zel8d) out.
// The context is itself the request document, parsed anew for every
// request. Every entry point expects requestMutex to be held.
class requestContext : public tinyxml2::XMLDocument {
public:
    // Which transport a request came over: some answers differ.
    enum class transport { webSocket, frontPanel };

    // The base64 texts of the meter blocks.
    static constexpr size_t meterBlockSize = 196;
    static constexpr size_t bandMeterBlockSize = 148;
    // A front-panel frame carries at most 3685 bytes, 8 of them its header.
    static constexpr size_t panelFrameLimit = 3685;
    static constexpr size_t panelHeaderSize = 8;
    // Repeated commands are not handled once the answer has grown past
    // this: a small request must not make an answer that exhausts memory.
    static constexpr size_t answerLimit = 1u << 20;

    requestContext();
    ~requestContext() override;

    // Handle one request; `out` (empty) receives the answer. 0, or -1 when
    // the request is not a well-formed XML document (then `out` stays empty).
    int webRequest(const std::string& text, std::string& out);
    int panelRequest(const std::string& text, std::string& out);

    std::unique_ptr<tinyxml2::XMLDocument> response;
    tinyxml2::XMLElement* responseRoot = nullptr;
    std::vector<std::shared_ptr<channelParams>> channels;
    std::vector<std::shared_ptr<zelProcessor_i>> processors;
    std::shared_ptr<zel8dio> audioIo;
    int32_t channelCount = 0;
    int32_t processorCount = 0;
    std::shared_ptr<preset> presets;
    // A channel was renamed over the WebSocket and the front panel has not
    // been sent the names yet.
    bool namesChanged = false;
    // A request changed a setting that no autosave has written yet.
    bool settingsChanged = false;
    // The preset the channel settings were last recalled from or stored to
    // (-1: none), and whether a channel setting changed since: the page
    // shows both, whichever client or the front panel made the change.
    int32_t currentPreset = -1;
    bool changedSincePreset = false;
    std::shared_ptr<zelfpft> firmwareTransfer;
    // How far the front panel has been sent the update status file, and the
    // buffer it is read into.
    uint64_t statusPos = 0;
    uint64_t statusFileId = 0;  // the status file's inode
    std::array<char, 8192> scratch{};
    std::array<uint8_t, meterBlockSize> meterBlock{};
    std::array<uint8_t, bandMeterBlockSize> bandMeterBlock{};
    std::array<char, (meterBlockSize + 2) / 3 * 4 + 1> encodedText{};

private:
    int handle(const std::string& text, std::string& out, transport from);
    // The command container: the document's first node, if an element.
    const tinyxml2::XMLElement* container() const;
    tinyxml2::XMLElement* answer(const char* name);
    // Appends a repeated command's answer and counts its size.
    void appendCounted(tinyxml2::XMLElement* el);
    bool answerFull() const { return answerBytes > answerLimit; }
    void autosaveStep();

    // One handler per command, in the order they run.
    void handleChan(transport from);
    void handleGroup(transport from);
    // The system commands, which run before the channel commands.
    void handleGlobal();
    void handleIo();
    void handleNetwork();
    void handlePreset();
    void addPresetNames(tinyxml2::XMLElement* list, uint32_t first, uint32_t count);
    void setCurrentPreset(uint32_t n);
    // A preset element with error = why a write stored nothing ("not stored:
    // flash full"), and autosave = 0 when it was the autosave.
    void addPresetFailure(int error, bool autosave);
    // What only the front panel's answers carry.
    void addUpdateStatus();
    void addFirmwareStep();
    void addChannelNames();
    // Leaves out status lines that do not fit into a panel frame.
    void fitPanelAnswer();
    // The container's first child element of that name.
    const tinyxml2::XMLElement* command(const char* name) const;
    void handleMimeCh();
    void handleMimeGr();

    // The group's bounds and readings, as chan and group answer them.
    void addBounds(tinyxml2::XMLElement* el, uint32_t idx, uint32_t first, uint32_t last);
    void addReadings(tinyxml2::XMLElement* el, channelParams& ch);
    void addZel(tinyxml2::XMLElement* el, channelParams& ch);
    void applyLink(const tinyxml2::XMLElement* req, uint32_t idx);
    void applySwitches(const tinyxml2::XMLElement* zel, channelParams& ch);
    void applyLevels(const tinyxml2::XMLElement* bias, const tinyxml2::XMLElement* atten, channelParams& ch);
    void applyBands(const tinyxml2::XMLElement* req, channelParams& ch, tinyxml2::XMLElement* groupAnswer);
    // Encodes a meter block into encodedText.
    const char* encode(const uint8_t* block, size_t size);

    size_t answerBytes = 0;
    // The status lines of the answer being built, each with where it
    // starts in the status file.
    struct statusPiece {
        tinyxml2::XMLElement* element;
        uint64_t start;
    };
    std::vector<statusPiece> statusPieces;
    // The answer being built carries the channel names.
    bool namesPushed = false;
};

// The process's one request context, built on first use (mounting the preset
// partition); the caller holds requestMutex.
requestContext& getContext();
