/*
 * Runs zelapp as a child with its standard output on a pipe and its standard error in a per-run
 * file, then hands out that output line by line under deadlines and reaps the child. The
 * constructor forks and execs. nextLine keeps partial reads in buffer so readUntil sees whole
 * lines. waitExit sets ended, so the destructor kills and reaps the child only if waitExit has not
 * already reaped it.
 */
#include "appProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

using Clock = std::chrono::steady_clock;

appProcess::appProcess(const std::vector<std::string>& wrapper)
{
    // The build's zelapp, or another build of it (the cross build's, run
    // under emulation) named by the environment.
    const char* path = std::getenv("ZELAPP_PATH");
    std::vector<std::string> command = wrapper;
    // In an --arch sandbox without binfmt_misc, the sandbox's launcher runs it.
    if (const char* launcher = std::getenv("ZEL_SANDBOX_LAUNCH"); launcher && *launcher)
        command.push_back(launcher);
    command.push_back(path ? path : ZELAPP_PATH);
    std::vector<char*> argv;
    for (auto& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The counter keeps file names apart within one test process: the third run in pid 300 writes
    // /run/zelapp-stderr-300-2.
    static int runs = 0;
    errorFile = "/run/zelapp-stderr-" + std::to_string(getpid()) + "-" + std::to_string(runs++);

    int fds[2];
    // O_CLOEXEC closes both ends in zelapp on exec, but dup2's copy carries no such flag, so the
    // write end stays open as its standard output.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    child = fork();
    if (child < 0)
        throw std::runtime_error("fork");
    if (child == 0) {
        const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fds[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails; 127 becomes the wait status's exit code.
        _exit(127);
    }
    // Without closing the parent's write end, read would never return 0, and nextLine would wait
    // out its time-out instead of seeing the end of output.
    close(fds[1]);
    output = fds[0];
}

appProcess::~appProcess()
{
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    closeOutput();
    unlink(errorFile.c_str());
}

std::optional<std::string> appProcess::nextLine(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto newline = buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (output < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd p{output, POLLIN, 0};
        // A poll time-out or an interrupted poll loops back, and the recomputed remaining time
        // then ends the wait.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char bytes[4096];
        const ssize_t n = read(output, bytes, sizeof bytes);
        // End of output drops any buffered text that has no closing newline.
        if (n <= 0)
            return std::nullopt;
        buffer.append(bytes, static_cast<size_t>(n));
    }
}

bool appProcess::readUntil(const std::string& text, std::chrono::milliseconds timeout,
                           std::vector<std::string>& seen)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Lines already buffered are returned even once left is zero or negative, because nextLine
        // checks buffer before the deadline.
        auto line = nextLine(left);
        if (!line)
            return false;
        seen.push_back(*line);
        if (*line == text)
            return true;
    }
}

void appProcess::closeOutput()
{
    if (output >= 0)
        close(output);
    output = -1;
}

void appProcess::signal(int sig)
{
    kill(child, sig);
}

std::optional<int> appProcess::waitExit(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::string appProcess::errorOutput() const
{
    std::ifstream in(errorFile);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
