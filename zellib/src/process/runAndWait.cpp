#include "process/runAndWait.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

int runAndWait(const std::vector<std::string>& argv)
{
    // Everything the child needs is prepared before fork(): between fork()
    // and exec() a child of a threaded process may only make system calls.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const long openMax = sysconf(_SC_OPEN_MAX);

    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Our descriptors (the instance lock, the devices, the sockets) stay
        // ours, also in anything the tool leaves running.
        for (long fd = STDERR_FILENO + 1; fd < openMax; ++fd)
            close(static_cast<int>(fd));
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

int runShellAndWait(const std::string& command)
{
    return runAndWait({"/bin/sh", "-c", command});
}
