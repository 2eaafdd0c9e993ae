/*
 * Builds and drives the whole application. setup creates the interrupt driver, one processor for 8
 * channels of 40 bands, and a learner per channel with initial settings, then the control model
 * over those same processors and learners. start runs setup, the request transports, the real-time
 * thread and then the web server, and stop undoes them in reverse order. The running flag is
 * shared between the stop calls and processLoop.
 */
#include "fpgaCtrl.h"

#include "control/zelUI_c.h"
#include "externalProcess.h"
#include "learn/zelLearn.h"
#include "logLine.h"
#include "uioDriver/uioDriver.h"
#include "zelaccel/zelProcess_i.h"
#include "zelaccel/zelProcessor_c.h"
#include "zelmmap/registerMap.h"

#include <pthread.h>
#include <sched.h>

#include <cstdint>

namespace {

constexpr uint32_t channelCount = 8;
constexpr uint32_t bandCount = 40;
constexpr const char* interruptDevice = "/dev/zelint";
constexpr const char* frontPanelDevice = "/dev/ttyPS1";

constexpr double initialAttenDb = -20.0;
constexpr double initialBiasDb = 0.0;
constexpr double initialLearn = 1.0;

}

fpgaCtrl::~fpgaCtrl()
{
    // Processing is joined before the transports stop and before learners are unregistered.
    stopProcessing();
    stopUI();
    // A learner and its channel's process hold each other. Undoing the
    // registration that createLearner made lets both be released with us.
    for (uint32_t ch = 0; ch < learners.size(); ++ch) {
        // With no setup the vector is empty, so processors[0] is never reached.
        if (learners[ch])
            processors[0]->get_zelProcess(ch)->removeController(learners[ch].get());
    }
}

void fpgaCtrl::start(externalProcess& webServer, double sampleRate)
{
    // setup must come first because it creates ui, which startUI uses without a null check.
    setup(sampleRate);
    startUI();
    logLine("ZELApp: Listening on /run/web.sock and /run/fp.sock.");
    startProcessing();
    logLine("ZELApp: Process running.");
    logLine("ZELApp: Starting NGINX web server.");
    webServer.start();
}

void fpgaCtrl::stop(externalProcess& webServer)
{
    logLine("ZELApp: Stopping NGINX web server.");
    webServer.stop();
    stopProcessing();
    logLine("ZELApp: Stopped processing.");
    stopUI();
    logLine("ZELApp: /run/web.sock and /run/fp.sock sockets closed.");
}

void fpgaCtrl::setup(double sampleRate)
{
    running = false;
    processors.resize(1);
    learners.resize(channelCount);

    uio = std::make_shared<uioDriver>(interruptDevice);

    auto processor = std::make_shared<zelProcessor_c<2>>(bandCount, sampleRate, channelCount, zelRegisterMap::registerBase);
    processors[0] = processor;

    for (uint32_t ch = 0; ch < channelCount; ++ch) {
        auto learner = createLearner(bandCount, processor->get_zelProcess(ch));
        learner->setAtten(initialAttenDb);
        learner->setBias(initialBiasDb);
        learner->setLearn(initialLearn);
        learners[ch] = learner;
    }

    processor->initialise();

    ui = createUI(int32_t(channelCount), learners, processors, frontPanelDevice, zelRegisterMap::registerBase);
}

void fpgaCtrl::startUI()
{
    ui->startFrontPanel();
    ui->startWebSocketServer();
}

void fpgaCtrl::stopUI()
{
    // Lets the destructor run when setup never created a control model.
    if (!ui)
        return;
    ui->stopFrontPanel();
    ui->stopWebSocketServer();
}

void fpgaCtrl::startProcessing()
{
    // Set before the thread starts, or processLoop could see false and return at once.
    running = true;
    processingThread = std::thread(&fpgaCtrl::processLoop, this);
}

void fpgaCtrl::stopProcessing()
{
    // The flag is read only between waits, so join also waits out a pending waitForInterrupt call.
    running = false;
    if (processingThread.joinable())
        processingThread.join();
}

void fpgaCtrl::processLoop()
{
    logLine("Attempting to set thread priority to realtime");
    sched_param param{};
    // A failure is only logged, and the loop then runs at the thread's previous scheduling.
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
        logLine("Could not set thread priority to realtime");

    while (running) {
        // A block is processed only when the wait reports an interrupt.
        if (uio->waitForInterrupt())
            processors[0]->processBlock();
    }
}
