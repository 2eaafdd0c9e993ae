#include "design/designRecord.h"

#include "network/zelNetworking.h"

#include <string_view>

#include <fcntl.h>
#include <unistd.h>

zel::piMutex designMutex;

namespace {

// True when the first 64 bytes of the file contain "ZEL_zynq_fallback".
bool marksFallback(const char* path)
{
    const int fd = ::open(path, O_RDONLY);
    if (fd == -1)
        return false;
    char bytes[64];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    if (n <= 0)
        return false;
    return std::string_view(bytes, static_cast<std::size_t>(n)).find("ZEL_zynq_fallback") !=
           std::string_view::npos;
}

}  // namespace

zelDesign_t::zelDesign_t() : network(std::make_unique<zelNetworking>())
{
    fallbackMode = marksFallback("/etc/hostname") ? 1 : 0;
}

// Stops the network watcher (zelNetworking is complete here).
zelDesign_t::~zelDesign_t() = default;

zelDesign_t& designRecord()
{
    static zelDesign_t record;
    return record;
}
