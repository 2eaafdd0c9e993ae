/*
 * Builds the control model and runs its two request transports. The constructor binds the
 * WebSocket server, creates a parameter object per channel over one shared group table and learner
 * list, then fills the shared request context under requestMutex and opens the serial link as
 * streams[0]. WebSocket messages lock requestMutex themselves, while the front-panel thread hands
 * requestMutex and panelRequest to servePanel together.
 */
#include "control/zelUI_c.h"

#include "control/panelLoop.h"
#include "control/requestMutex.h"
#include "fpSocket.h"
#include "presets/preset.h"
#include "request/requestContext.h"
#include "zelchannelctrl/channelGroups.h"
#include "zelchannelctrl/channelParams.h"
#include "zelfpft.h"

namespace {

// One WebSocket message is one request, handled like the panel's.
void webSocketRequest(const std::string& message, std::string& reply)
{
    // Holding requestMutex for the whole call orders browser requests against panel requests and
    // against construction.
    std::lock_guard<std::mutex> hold(requestMutex);
    getContext().webRequest(message, reply);
}

void panelRequest(const std::string& request, std::string& answer)
{
    // Takes no lock itself: servePanel, which calls it, is handed requestMutex along with it.
    getContext().panelRequest(request, answer);
}

}

zelUI_c::zelUI_c(int32_t count, std::vector<std::shared_ptr<zelLearn_i>> learnerList,
                 const std::vector<std::shared_ptr<zelProcessor_i>>& processors, const std::string& serialDevice,
                 uint32_t registerBase)
    : channelCount(count)
{
    // The unit is of no use without its request port: a port that cannot be
    // bound ends start-up with the reason.
    webSocketServer = std::make_unique<zelWebSocket>("0.0.0.0", webSocketPort, webSocketRequest, appServerOptions);

    learners = std::move(learnerList);
    groups = std::make_shared<channelGroups>(uint32_t(channelCount));
    // Channel ids run from 0 to count - 1; a count of zero or less leaves channels empty.
    for (int32_t i = 0; i < channelCount; ++i)
        channels.push_back(std::make_shared<channelParams>(uint32_t(i), learners, groups));

    // Both request handlers read this context, so it is filled only while requestMutex is held.
    std::lock_guard<std::mutex> hold(requestMutex);
    requestContext& context = getContext();
    context.channels = channels;
    context.processors = processors;
    context.channelCount = int32_t(channels.size());
    context.processorCount = int32_t(processors.size());
    context.presets = std::make_shared<preset>(channels);
    context.firmwareTransfer = std::make_shared<zelfpft>();
    context.audioIo = std::make_shared<zel8dio>(registerBase);
    // Index 0 is the stream that frontPanelLoop is started on.
    streams.push_back(std::make_shared<fpSocket>(serialDevice));
}

zelUI_c::~zelUI_c()
{
    // The sessions' sockets belong to the I/O context: it goes first.
    webSocketServer.reset();
}

void zelUI_c::startWebSocketServer()
{
    webSocketServer->start();
}

void zelUI_c::stopWebSocketServer()
{
    webSocketServer->stop();
}

void zelUI_c::startFrontPanel()
{
    // A thread that ended by itself stays joinable until stopFrontPanel joins it, so start does
    // nothing until then.
    if (frontPanelThread.joinable())
        return;
    // Set before the thread exists, so the loop sees true on entry.
    frontPanelRunning = true;
    frontPanelThread = std::thread(&zelUI_c::frontPanelLoop, this, 0u);
}

void zelUI_c::stopFrontPanel()
{
    frontPanelRunning = false;
    if (frontPanelThread.joinable())
        frontPanelThread.join();
}

void zelUI_c::frontPanelLoop(unsigned k)
{
    servePanel(*streams.at(k), rxCodec, txCodec, frontPanelRunning, requestMutex, panelRequest);
}

std::shared_ptr<zelUI_i> createUI(int32_t channelCount, const std::vector<std::shared_ptr<zelLearn_i>>& learners,
                                  const std::vector<std::shared_ptr<zelProcessor_i>>& processors,
                                  const std::string& serialDevice, uint32_t registerBase)
{
    return std::make_shared<zelUI_c>(channelCount, learners, processors, serialDevice, registerBase);
}
