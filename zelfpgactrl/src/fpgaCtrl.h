#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class externalProcess;
class uioDriver;
class zelLearn_i;
class zelProcessor_i;
class zelUI_i;

// Ties the application together: builds the FPGA processor and one noise
// learner per channel over the interrupt device, and the control model that
// serves the front panel and the browser; runs the real-time thread that
// performs one processing cycle per block interrupt, and starts and stops
// the web server around it.
class fpgaCtrl {
public:
    fpgaCtrl() = default;
    ~fpgaCtrl();

    fpgaCtrl(const fpgaCtrl&) = delete;
    fpgaCtrl& operator=(const fpgaCtrl&) = delete;

    void start(externalProcess& webServer, double sampleRate);
    void stop(externalProcess& webServer);

    void setup(double sampleRate);
    void startUI();
    // Returns once both request transports have ended.
    void stopUI();
    void startProcessing();
    // Returns once the processing thread has ended, so that nothing it uses
    // is released under it.
    void stopProcessing();

private:
    void processLoop();

    std::vector<std::shared_ptr<zelProcessor_i>> processors;
    std::vector<std::shared_ptr<zelLearn_i>> learners;
    std::shared_ptr<zelUI_i> ui;
    std::shared_ptr<uioDriver> uio;
    std::atomic<bool> running{false};
    std::thread processingThread;
};
