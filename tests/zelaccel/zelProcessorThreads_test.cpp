// The processor with other threads: request threads change the channel and
// global switches while the processing thread runs its cycles (no data race,
// run under TSan), and the FPGA's load flag seen while the first load waits
// for the design record.
#include "design/designRecord.h"
#include "switchCases.h"
#include "support/registerAddresses.h"
#include "support/registerFile.h"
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
    zelProcessor_c<2> processor(40, 48000.0, 8, testRegisters::base);
    processor.initialise();

    std::atomic<bool> running{true};
    std::thread processing([&] {
        while (running)
            processor.processBlock();
    });

    constexpr int caseCount = sizeof switchCases / sizeof switchCases[0];
    for (int i = 0; i < 2000; ++i) {
        const switchCase& c = switchCases[(i / 8) % caseCount];
        auto process = processor.get_zelProcess(i % 8);
        process->setOn(c.on);
        process->setLearn(c.on);
        {
            std::lock_guard lock(designMutex);
            designRecord().globalOn = c.globalOn;
        }
        EXPECT_EQ(process->getDspActive(), c.active ? 1.0 : 0.0) << c.on << " " << c.globalOn;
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
        EXPECT_EQ(file.signedWord(testRegisters::control + 4 * (8 + c)), c % 2 ? -131072 : 0) << "channel " << c;
}

TEST(ProcessorThreads, LoadFlagIsRaisedWhileTheFirstLoadRuns)
{
    using testRegisters::control;
    using testRegisters::sectionCoeffs;
    registerFile file;
    ASSERT_TRUE(file.ready());
    file.fill(control, testRegisters::acceleratorBytes, 0x5A5A5A5A);
    zelProcessor_c<2> processor(40, 48000.0, 8, testRegisters::base);

    std::thread loading;
    {
        // Holding the design record stops the load just before the coefficients.
        std::lock_guard lock(designMutex);
        loading = std::thread([&] { processor.initialise(); });
        while (file.word(control) != 1)
            std::this_thread::yield();
        EXPECT_EQ(file.word(sectionCoeffs), 0x5A5A5A5Au) << "flag raised before anything is loaded";
    }
    loading.join();
    EXPECT_EQ(file.word(control), 0u);
    EXPECT_NE(file.word(sectionCoeffs), 0x5A5A5A5Au);
}

}  // namespace
