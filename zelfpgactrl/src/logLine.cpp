#include "logLine.h"

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> outputGone{false};

}

void logLine(std::string_view text)
{
    if (outputGone.load(std::memory_order_relaxed))
        return;
    char newline = '\n';
    iovec parts[2] = {
        {const_cast<char*>(text.data()), text.size()},
        {&newline, 1},
    };
    iovec* next = parts;
    int count = 2;
    const int savedErrno = errno;
    while (count > 0) {
        const ssize_t written = writev(STDOUT_FILENO, next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE)
                outputGone.store(true, std::memory_order_relaxed);
            break;
        }
        size_t left = static_cast<size_t>(written);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    errno = savedErrno;
}
