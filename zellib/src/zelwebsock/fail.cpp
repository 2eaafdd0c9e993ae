#include "zelwebsock/fail.h"

#include <string>
#include <unistd.h>

void zelWebSocketFail(const char* what, const char* message)
{
    // One write per line, so lines from different threads never interleave.
    std::string line = std::string(what) + ": " + message + "\n";
    ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
}

void zelWebSocketFail(const boost::system::error_code& ec, const char* what)
{
    zelWebSocketFail(what, ec.message().c_str());
}
