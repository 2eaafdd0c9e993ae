// Built without the sandbox-only check, to show the test main's own guard
// for host tests: a binary that constructs the design record (whose network
// watcher runs the unit's ip/udhcpc/kill) fails. It runs in the sandbox with
// the sandbox's mark removed, so those commands still stay inside.
#include "design/designRecord.h"

#include <gtest/gtest.h>

TEST(HostRunGuard, ConstructsTheDesignRecord)
{
    std::lock_guard lock(designMutex);
    designRecord();
}
