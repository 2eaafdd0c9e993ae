#include "externalProcess.h"

#include "logLine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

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
            // A command that fails is found not running by the next check.
            [[maybe_unused]] const int status = system(command);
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
    if (isRunning())
        return;
    if (verbose) {
        logLine(std::string("Process ") + command + " is no longer running. ");
        logLine("Attempting to restart.");
    }
    start();
}
