#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

// Sends standard error to a file while it lives, so that a test can wait for
// a line a server thread prints.
class stderrFile {
public:
    stderrFile()
    {
        char name[] = "/tmp/zelws-stderr-XXXXXX";
        int fd = ::mkstemp(name);
        path = name;
        saved = ::dup(STDERR_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~stderrFile()
    {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        std::remove(path.c_str());
    }
    std::string text() const
    {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Waits until the text holds `needle`; the limit is only a safety net.
    bool waitFor(const std::string& needle) const
    {
        for (int i = 0; i < 6000; ++i) {
            if (text().find(needle) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::string path;
    int saved;
};
