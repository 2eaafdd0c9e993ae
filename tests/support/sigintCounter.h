#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

// Counts the SIGINTs this process receives while it lives, as a program's
// shutdown handler would see them, and makes stand-ins for tools that send
// this process a SIGINT while they run: a shutdown asked for while one of
// the program's commands runs must not be lost.
class sigintCounter {
public:
    sigintCounter()
    {
        count = 0;
        struct sigaction action {};
        action.sa_handler = [](int) { ++count; };
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &saved);
    }
    ~sigintCounter() { sigaction(SIGINT, &saved, nullptr); }
    sigintCounter(const sigintCounter&) = delete;
    sigintCounter& operator=(const sigintCounter&) = delete;

    int received() const { return count; }

    // Writes dir/name: sends this process a SIGINT, then runs `real` with
    // the arguments it was given.
    static void standIn(const std::string& dir, const std::string& name, const std::string& real)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\nkill -INT " << ::getpid() << "\nexec " << real << " \"$@\"\n";
        ::chmod(path.c_str(), 0755);
    }

private:
    static inline std::atomic<int> count{0};
    struct sigaction saved {};
};
