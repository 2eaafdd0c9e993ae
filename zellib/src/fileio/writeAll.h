#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

#include <unistd.h>

// Writes all of data to fd, going on after short writes and EINTR; false when
// the file takes no more (full flash, closed pipe), so callers never report a
// partial file as written.
inline bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
