#include "externalProcess.h"

#include "logLine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs command through the shell, its standard error read into the log line
// by line and its standard output discarded, and logs the exit status when
// it fails: why a program did not start is in the log. A program that puts
// itself in the background (the web server sends its error output to its own
// log first) ends the reading when its foreground part exits.
void runAndReport(const char* command)
{
    const std::string line = std::string(command) + " 2>&1 >/dev/null";
    FILE* errors = popen(line.c_str(), "r");
    if (!errors) {
        logLine(std::string("ZELApp: ") + command + ": popen() failed!");
        return;
    }
    char text[512];
    while (fgets(text, sizeof text, errors)) {
        std::string message(text);
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        logLine("ZELApp: " + message);
    }
    const int status = pclose(errors);
    if (status == -1 || !WIFEXITED(status))
        logLine(std::string("ZELApp: ") + command + " did not end normally.");
    else if (WEXITSTATUS(status) != 0)
        logLine(std::string("ZELApp: ") + command + " failed with exit status " +
                std::to_string(WEXITSTATUS(status)) + ".");
}

}  // namespace

externalProcess::externalProcess(const char* command, const char* pidFile, bool verbose)
    : command(command), pidFile(pidFile), verbose(verbose)
{
}

void externalProcess::start()
{
    // The command runs in a grandchild: the intermediate child ends at once
    // and is reaped here, the grandchild is adopted and reaped by init, so
    // no restart ever leaves a zombie behind.
    const pid_t child = fork();
    // No shutdown and no static destruction: the processing thread is running.
    if (child < 0)
        _exit(1);
    if (child == 0) {
        const pid_t runner = fork();
        if (runner == 0) {
            // Our descriptors (the instance lock, the devices) stay ours: a
            // command that runs long, or a server that keeps running, must
            // not hold them.
            const long openMax = sysconf(_SC_OPEN_MAX);
            for (long fd = STDERR_FILENO + 1; fd < openMax; ++fd)
                close(static_cast<int>(fd));
            runAndReport(command);
        }
        _exit(0);
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

int externalProcess::stop()
{
    const int pid = readPid();
    if (pid < 0)
        return pid;
    // kill() with 0 would address our own process group.
    if (pid == 0)
        return -1;
    kill(pid, SIGINT);
    int status = 0;
    return waitpid(pid, &status, 0);
}

int externalProcess::readPid()
{
    const int fd = open(pidFile, O_RDONLY);
    if (fd < 0)
        return -1;
    char text[17] = {};
    const ssize_t count = read(fd, text, 16);
    close(fd);
    if (count <= 0)
        return -1;

    char* end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (end == text || errno != 0 || value < INT_MIN || value > INT_MAX)
        return -1;
    return static_cast<int>(value);
}

bool externalProcess::isRunning()
{
    // A pid of 0 would probe our own process group and always succeed.
    const int pid = readPid();
    return pid > 0 && kill(pid, 0) == 0;
}

void externalProcess::check()
{
    if (isRunning()) {
        restartsInARow = 0;
        checksToSkip = 0;
        return;
    }
    if (checksToSkip > 0) {
        --checksToSkip;
        return;
    }
    if (verbose) {
        logLine(std::string("Process ") + command + " is no longer running. ");
        logLine("Attempting to restart.");
    }
    start();
    const unsigned interval = std::min(1u << std::min(restartsInARow, 5u), longestRestartInterval);
    checksToSkip = interval - 1;
    ++restartsInARow;
    if (verbose && interval > 1)
        logLine(std::string("ZELApp: ") + command + " keeps failing; next attempt in " + std::to_string(interval) +
                " s.");
}
