// processBlock runs on the real-time thread between two interrupts: it must
// not allocate. Global operator new is replaced, hence a binary of its own.
#include "registerFile.h"
#include "zelaccel/zelController_i.h"
#include "zelaccel/zelProcess_i.h"
#include "zelaccel/zelProcessor_c.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {
// Read by operator new on any thread, including ones the processor may use, so both are atomic.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    // A zero-byte new must still return a distinct non-null pointer, so at least one byte is
    // requested, and a failed malloc must throw as the replaced operator requires.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Memory from the replaced new comes from malloc, so both the plain and the sized delete must hand
// it to free.
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

TEST(ProcessBlockAllocation, ACycleAllocatesNothing)
{
    registerFile file;
    ASSERT_TRUE(file.ready());
    zelProcessor_c<2> processor(40, 48000.0, 8, 0x41200000);
    std::vector<std::shared_ptr<zelController_i>> controllers;
    for (uint32_t c = 0; c < 8; ++c) {
        // Each process gets a controller that the vector keeps alive for as long as the processor
        // holds it; they are removed at the end before the vector is destroyed.
        controllers.push_back(std::make_shared<zelController_i>(processor.get_zelProcess(c)));
        processor.get_zelProcess(c)->addController(controllers.back());
    }
    processor.initialise();

    // Counting starts only after construction and initialise, whose allocations are allowed; array
    // new goes through operator new, so it is counted as well.
    counting = true;
    for (int cycle = 0; cycle < 10; ++cycle)
        processor.processBlock();
    counting = false;
    EXPECT_EQ(allocations, 0);

    for (uint32_t c = 0; c < 8; ++c)
        processor.get_zelProcess(c)->removeController(controllers[c].get());
}

}  // namespace
