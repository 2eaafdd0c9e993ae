#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// One run of the real zelapp binary as a child, its standard output on a
// pipe read line by line with time-outs, its standard error in a file.
class appProcess {
public:
    // wrapper, if given, is a command line that runs zelapp (its path is
    // appended), for example one that drops a privilege.
    explicit appProcess(const std::vector<std::string>& wrapper = {});
    ~appProcess();

    appProcess(const appProcess&) = delete;
    appProcess& operator=(const appProcess&) = delete;

    pid_t pid() const { return child; }

    // The next whole line, or nothing when the time-out passes or the
    // output ends first.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout);
    // Reads lines until one equals text; every line read, that one
    // included, is appended to seen. False on time-out or end of output.
    bool readUntil(const std::string& text, std::chrono::milliseconds timeout,
                   std::vector<std::string>& seen);
    // Stops reading: the pipe's reading end is closed.
    void closeOutput();

    void signal(int sig);
    // The wait status once the process has ended, or nothing on time-out.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    std::string errorOutput() const;

private:
    pid_t child = -1;
    int output = -1;
    std::string buffer;
    std::string errorFile;
    bool ended = false;
};
