// zelapp: the main application of the unit. Takes the single-instance lock,
// starts processing and the web server, keeps the web server alive once a
// second until SIGINT, then shuts down in order.
#include "externalProcess.h"
#include "fpgaCtrl.h"
#include "logLine.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

static_assert(std::atomic<bool>::is_always_lock_free, "keepRunning is written by a signal handler");

std::atomic<bool> keepRunning{false};

void on_signal(int sig)
{
    switch (sig) {
    case SIGINT:
        logLine("ZELApp: recieved exit signal.");
        keepRunning = false;
        break;
    case SIGPIPE:
        logLine("ZELApp: pipe error.");
        break;
    default:
        break;
    }
}

namespace {

constexpr double sampleRate = 48000.0;
// glibc's own starting value, kept fixed.
constexpr int mappedFrom = 128 * 1024;

// The lock lives as long as the process: the descriptor is never closed, so
// an instance that is killed releases it with everything else. It is not
// inherited by the programs we start: a web server left running would
// otherwise keep the lock after a killed instance and refuse every restart.
void ensureSingleInstance()
{
    logLine("ZELApp: Checking for other instances of ZELApp.");
    const int fd = open("/usr/local/var/run/ZELApp.pid", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd == -1)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        logLine("ZELApp: No other instances detected.");
        return;
    }
    if (errno == EWOULDBLOCK) {
        logLine("ZELApp: Error - an instance of the ZELApp is already running.");
        exit(0);
    }
}

}

int main()
{
    // The buffers of a large request (up to 12 MiB) are mapped and given back
    // to the system when freed. Left to itself, glibc raises this threshold
    // after the first such buffer, and later ones stay on the heap for good.
    mallopt(M_MMAP_THRESHOLD, mappedFrom);
    keepRunning = true;
    // Start-up goes on whether or not the front-panel port could be set up.
    [[maybe_unused]] const int sttyStatus = system("stty -F /dev/ttyPS1 921600 cs8 -echo raw");

    static fpgaCtrl controller;
    externalProcess webServer("/usr/sbin/nginx", "/run/nginx/nginx.pid", true);

    ensureSingleInstance();
    logLine("ZELApp: Starting.");

    signal(SIGINT, on_signal);
    signal(SIGPIPE, on_signal);

    controller.start(webServer, sampleRate);

    while (keepRunning) {
        sleep(1);
        webServer.check();
    }

    controller.stop(webServer);
    logLine("ZELApp: Exiting ZEL app.");
    return 0;
}
