#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// The update service's message handler: takes one update archive per run of
// the service, starts the installation script on it and shows the script's
// progress. One object serves every WebSocket session.
class fwUpdate {
public:
    static constexpr const char* archivePath = "/home/root/zelupdate.tar.gz";
    static constexpr const char* statusPath = "/home/root/updateStatus";
    // The status is cleared with "rm /home/root/updateStatus"; the script's
    // output goes to the status file through the shell.
    static constexpr const char* scriptCommand = "/usr/local/var/www/fwupload.sh >> /home/root/updateStatus";
    static constexpr size_t statusShown = 4096;

    static constexpr const char* fileInput = "<input type=\"file\" onchange=\"uploadFile(this)\">";
    static constexpr const char* uploadedText = "<p>File uploaded, attempting to update...</p>";
    static constexpr const char* hostErrorText = "<p>Host system error: file could not be created</p>";
    // The script's own last line says whether the update went in and that it
    // is safe to switch off; this only marks the end, so that it never
    // contradicts that line.
    static constexpr const char* finishedText = "<p>Update script finished.</p>";

    fwUpdate() = default;
    // Waits for a running installation script: an update is never cut off
    // half-way by the service ending, and the thread always ends joined.
    ~fwUpdate();
    fwUpdate(const fwUpdate&) = delete;
    fwUpdate& operator=(const fwUpdate&) = delete;

    // The reply to one WebSocket message (the whole message as bytes).
    std::string handleMessage(const std::string& message);
    // Body of scriptThread: clears the status file, runs the script, then
    // removes the archive, which is of no use once the script has ended.
    void runScript();
    // The status file's first 4096 bytes between <p> and </p>, or " ".
    std::string statusText();

    // 0 idle, 1 archive written, 2 script running, 3 script finished; only
    // moves forward.
    std::atomic<int32_t> state{0};
    std::thread scriptThread;

private:
    std::string receiveArchive(const std::string& message);
};
