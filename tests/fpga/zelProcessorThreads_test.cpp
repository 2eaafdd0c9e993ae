// Request threads change the channel and global switches while the
// processing thread runs its cycles: no data race (run under TSan), and the
// next cycle after the last change writes the new enable words.
#include "design/designRecord.h"
#include "registerFile.h"
#include "zelaccel/zelProcess_i.h"
#include "zelaccel/zelProcessor_c.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

TEST(ProcessorThreads, SwitchesChangeWhileBlocksAreProcessed)
{
    registerFile file;
    ASSERT_TRUE(file.ready());
    zelProcessor_c<2> processor(40, 48000.0, 8, 0x41200000);
    processor.initialise();

    std::atomic<bool> running{true};
    std::thread processing([&] {
        while (running)
            processor.processBlock();
    });

    for (int i = 0; i < 2000; ++i) {
        const double v = (i % 3) * 0.5;
        auto process = processor.get_zelProcess(i % 8);
        process->setOn(v);
        process->setLearn(v);
        {
            std::lock_guard lock(designMutex);
            designRecord().globalOn = i % 2;
        }
        EXPECT_EQ(process->getDspActive(), (v != 0.0 && i % 2 != 0) ? 1.0 : 0.0);
    }
    running = false;
    processing.join();

    for (uint32_t c = 0; c < 8; ++c)
        processor.get_zelProcess(c)->setOn(c % 2);
    {
        std::lock_guard lock(designMutex);
        designRecord().globalOn = 1.0;
    }
    processor.processBlock();
    for (uint32_t c = 0; c < 8; ++c)
        EXPECT_EQ(file.signedWord(0x43C00000 + 4 * (8 + c)), c % 2 ? -131072 : 0) << "channel " << c;
}

}  // namespace
