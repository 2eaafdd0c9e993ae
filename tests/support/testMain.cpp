#include "support/networkWatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The design record's construction starts the DHCP lease watcher, which runs
// the unit's network tools. On the host no test may construct it: a test
// binary run outside the sandbox fails when the watcher thread exists at its end.
class noNetworkWatcherOnTheHost : public testing::Environment {
    void TearDown() override
    {
        if (std::getenv("ZEL_SANDBOX_STATE") == nullptr) {
            EXPECT_FALSE(networkWatcherRuns()) << "a test run on the host constructed the design record, "
                                           "whose network watcher runs the unit's ip/udhcpc/kill commands";
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Death tests fork; the threadsafe style re-executes the binary so that
    // threads started by earlier tests cannot leave locks held in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new noNetworkWatcherOnTheHost);
    return RUN_ALL_TESTS();
}
