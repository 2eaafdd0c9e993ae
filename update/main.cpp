// The update service: a WebSocket endpoint on port 8081 that takes one
// firmware update archive and relays the installation script's progress.
#include "fwUpdate.h"
#include "zelwebsock/zelWebSocket.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

std::atomic<bool> keepRunning{false};

void logLine(const char* line)
{
    ssize_t written = ::write(STDOUT_FILENO, line, std::strlen(line));
    (void)written;
}

// Built before main: the listener is bound and accepting into the backlog
// from the start; the server is destroyed before the handler it uses.
std::shared_ptr<fwUpdate> handler = std::make_shared<fwUpdate>();
zelWebSocket server(
    "0.0.0.0", 8081,
    [updater = handler](const std::string& message, std::string& reply) { reply = updater->handleMessage(message); },
    updateServerOptions);

void onSigint(int)
{
    logLine("ZELUpdate: recieved exit signal.\n");
    keepRunning = false;
}

} // namespace

int main()
{
    logLine("ZELUpdate: running.\n");
    // Set before the handler exists: a SIGINT right after it is installed
    // would otherwise be undone, and the service would run on.
    keepRunning = true;
    std::signal(SIGINT, onSigint);
    server.start();
    while (keepRunning)
        ::sleep(1);
    server.stop();
    return 0;
}
