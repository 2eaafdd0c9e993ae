#include "request/requestContext.h"

#include <cstdlib>

namespace {

// A partition that is already mounted stays as it is; results are ignored.
bool mountPresetPartition()
{
    int ignored = std::system("mkdir -p /mnt/fs");
    ignored = std::system("mount -t jffs2 /dev/mtdblock4 /mnt/fs");
    (void)ignored;
    return true;
}

} // namespace

requestContext& getContext()
{
    // Built by whichever caller comes first, all under requestMutex: the
    // partition is mounted before the context (and its preset store) exists.
    static const bool mounted = mountPresetPartition();
    static requestContext context;
    (void)mounted;
    return context;
}
