#pragma once

#include "control/zelUI_i.h"
#include "frameCodec.h"
#include "zelwebsock/zelWebSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class channelGroups;
class channelParams;
class dataStream;
class zelLearn_i;
class zelProcessor_i;

// The control model: the channels' parameter objects and grouping table, the
// request context they are served through (with the preset store, the
// front-panel firmware transfer and the audio I/O block), and the two
// transports, the WebSocket server and the front-panel serial link, which
// hand every request to that context under requestMutex.
class zelUI_c : public zelUI_i {
public:
    static constexpr unsigned short webSocketPort = 8080;

    // Binds the WebSocket listener before anything else, so that the port is
    // held from the start; no thread runs until the start operations.
    zelUI_c(int32_t channelCount, std::vector<std::shared_ptr<zelLearn_i>> learners,
            const std::vector<std::shared_ptr<zelProcessor_i>>& processors, const std::string& serialDevice,
            uint32_t registerBase);
    // The threads must have been stopped.
    ~zelUI_c() override;
    zelUI_c(const zelUI_c&) = delete;
    zelUI_c& operator=(const zelUI_c&) = delete;

    void startWebSocketServer() override;
    void stopWebSocketServer() override;
    // A second start while the thread runs does nothing, as does a stop
    // without a start.
    void startFrontPanel() override;
    void stopFrontPanel() override;

    // The body of the front-panel thread, serving streams[k].
    void frontPanelLoop(unsigned k);

private:
    std::atomic<bool> frontPanelRunning{false};
    int32_t channelCount;
    std::shared_ptr<channelGroups> groups;
    std::vector<std::shared_ptr<zelLearn_i>> learners;
    std::vector<std::shared_ptr<channelParams>> channels;
    std::vector<std::shared_ptr<dataStream>> streams;
    frameCodec txCodec;
    frameCodec rxCodec;
    std::thread frontPanelThread;
    std::unique_ptr<zelWebSocket> webSocketServer;
};

std::shared_ptr<zelUI_i> createUI(int32_t channelCount, const std::vector<std::shared_ptr<zelLearn_i>>& learners,
                                  const std::vector<std::shared_ptr<zelProcessor_i>>& processors,
                                  const std::string& serialDevice, uint32_t registerBase);
