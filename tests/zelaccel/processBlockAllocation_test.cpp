// processBlock runs on the real-time thread between two interrupts: it must
// not allocate.
#include "support/registerAddresses.h"
#include "support/registerFile.h"
#include "zelaccel/zelController_i.h"
#include "zelaccel/zelProcess_i.h"
#include "support/allocationCounter.h"
#include "zelaccel/zelProcessor_c.h"

#include <memory>
#include <vector>

namespace {

TEST(ProcessBlockAllocation, ACycleAllocatesNothing)
{
    registerFile file;
    ASSERT_TRUE(file.ready());
    zelProcessor_c<2> processor(40, 48000.0, 8, testRegisters::base);
    std::vector<std::shared_ptr<zelController_i>> controllers;
    for (uint32_t c = 0; c < 8; ++c) {
        // A controller on every channel, so the counted cycles include each update call.
        controllers.push_back(std::make_shared<zelController_i>(processor.get_zelProcess(c)));
        processor.get_zelProcess(c)->addController(controllers.back());
    }
    processor.initialise();

    // allocationCounter counts heap allocations made inside the lambda; ten cycles must make none.
    EXPECT_EQ(allocationCounter::count([&] {
                  for (int cycle = 0; cycle < 10; ++cycle)
                      processor.processBlock();
              }),
              0);

    // Unregistering ends the hold that each process and its controller have on each other.
    for (uint32_t c = 0; c < 8; ++c)
        processor.get_zelProcess(c)->removeController(controllers[c].get());
}

}  // namespace
