#include "network/runCommand.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

std::string runProgram(const std::vector<std::string>& argv)
{
    // Everything the child needs is prepared before fork(): between fork()
    // and exec() a child of a threaded process may only make system calls.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const long openMax = sysconf(_SC_OPEN_MAX);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("popen() failed!");
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        throw std::runtime_error("popen() failed!");
    }
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        // Our descriptors (the instance lock, the devices) stay ours: the DHCP
        // client keeps running after the command returns.
        for (long fd = STDERR_FILENO + 1; fd < openMax; ++fd)
            close(static_cast<int>(fd));
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeEnds[1]);

    std::string output;
    char buffer[512];
    for (;;) {
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return output;
}

std::string runCommand(const std::string& command)
{
    return runProgram({"/bin/sh", "-c", command});
}
