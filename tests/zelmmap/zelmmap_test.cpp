// Register windows against the sandbox's /dev/mem: word encodings, the
// position-major layout, float bits, and the checks that end the program.
#include "support/registerAddresses.h"
#include "support/registerFile.h"
#include "zelmmap/zelmmap.h"

#include <dirent.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// 64 x 8 windows: fixed point with 5 bits, with 17 bits, and float.
constexpr uint32_t scalesAddress = testRegisters::bandScales;
constexpr uint32_t weightsAddress = testRegisters::bandWeights;
constexpr uint32_t powersAddress = testRegisters::bandPowers;

// Counts the entries of /proc/self/fd. These include . and .. and the descriptor that opendir
// itself holds, but callers only compare two counts, so these fixed extras cancel out.
int openDescriptors()
{
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr)
        ++n;
    closedir(dir);
    return n;
}

TEST(RegisterWindow, WriteRoundsHalvesAwayFromZeroAndSaturates)
{
    registerFile file;
    ASSERT_TRUE(file.ready());
    zelMMap<17, int> q17(weightsAddress, 64, 8);
    zelMMap<5, int> q5(scalesAddress, 64, 8);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        unsigned fppos;
        double value;
        uint32_t word;
    } cases[] = {
        {17, 1.0, 0x00020000},
        {17, -1.0, 0xFFFE0000},
        {17, 0.5 / 131072, 1},             // half the smallest step rounds up
        {17, -0.5 / 131072, 0xFFFFFFFF},   // and down on the negative side
        {17, 0.49999999999999994 / 131072, 0},  // the double just below one half
        {17, 2.5 / 131072, 3},
        {17, -2.5 / 131072, 0xFFFFFFFD},
        {17, 1e-320, 0},                        // denormal
        {17, 0.9999923706054688, 131071},
        {17, 0.99, 129761},
        {17, 16384.0, 0x7FFFFFFF},         // 2^31 does not fit: saturates
        {17, -16384.0, 0x80000000},        // exactly the most negative word
        {17, 16383.999992370605, 0x7FFFFFFF},   // 2^31 - 1 exactly
        {17, 16383.999980926514, 0x7FFFFFFE},   // 2^31 - 2.5 rounds away from zero
        {17, -16383.999980926514, 0x80000002},
        {17, 1e12, 0x7FFFFFFF},
        {17, -1e12, 0x80000000},
        {17, inf, 0x7FFFFFFF},
        {17, -inf, 0x80000000},
        {17, nan, 0},
        {5, 0.1, 3},
        {5, 2.0, 64},
        {5, -0.1, 0xFFFFFFFD},
    };
    for (const Case& c : cases) {
        // Both words get a marker first, so a write that stored nothing, or stored into the wrong
        // window, shows up as 0xDEADBEEF rather than as the previous case's word.
        file.setWord(weightsAddress, 0xDEADBEEF);
        file.setWord(scalesAddress, 0xDEADBEEF);
        if (c.fppos == 17)
            q17.write(0, 0, c.value);
        else
            q5.write(0, 0, c.value);
        const uint32_t address = c.fppos == 17 ? weightsAddress : scalesAddress;
        EXPECT_EQ(file.word(address), c.word) << "fppos " << c.fppos << ", value " << c.value;
    }
}

TEST(RegisterWindow, PositionsAreOuterChannelsInner)
{
    registerFile file;
    ASSERT_TRUE(file.ready());
    file.fill(scalesAddress, 2048, 0);
    zelMMap<5, int> window(scalesAddress, 64, 8);

    // Position 61, channel 3 lands at word 61 * 8 + 3 = 491, byte offset 1964, and every other
    // word must stay 0.
    window.writeRaw(61, 3, 0x12345678);
    const auto words = file.snapshot(scalesAddress, 2048);
    for (uint32_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i], i * 4 == 1964 ? 0x12345678u : 0u) << "byte offset " << i * 4;

    // Byte offset 4 * (2 * 8 + 7) = 92 is position 2, channel 7. read returns the signed word,
    // -32, not the word divided by 2^5.
    file.setWord(scalesAddress + 4 * (2 * 8 + 7), 0xFFFFFFE0);
    EXPECT_EQ(window.readRaw(2, 7), 0xFFFFFFE0u);
    EXPECT_EQ(window.read(2, 7), -32);
}

TEST(RegisterWindow, FloatReadKeepsTheStoredBits)
{
    registerFile file;
    ASSERT_TRUE(file.ready());
    zelMMap<0, float> window(powersAddress, 64, 8);

    // The bits are compared through memcpy because a float comparison would fail for the NaN and
    // could not tell -0.0 from 0.0.
    for (uint32_t bits : {0x44700000u /* 960.0 */, 0x80000000u /* -0.0 */, 0x00000001u /* denormal */,
                          0x7FC00001u /* NaN with payload */, 0xFF800000u /* -inf */}) {
        // Offset 4 * 9 is position 1, channel 1.
        file.setWord(powersAddress + 4 * 9, bits);
        const float value = window.read(1, 1);
        uint32_t readBits;
        std::memcpy(&readBits, &value, sizeof readBits);
        EXPECT_EQ(readBits, bits);
        EXPECT_EQ(window.readRaw(1, 1), bits);
    }
    file.setFloat(powersAddress, 960.0f);
    EXPECT_EQ(window.read(0, 0), 960.0f);
}

TEST(RegisterWindow, ReleasesItsDescriptorAndMapping)
{
    // The window holds exactly one extra descriptor while it lives and none once its scope ends.
    const int before = openDescriptors();
    {
        zelMMap<0, int> window(testRegisters::control, 16, 1);
        EXPECT_EQ(openDescriptors(), before + 1);
    }
    EXPECT_EQ(openDescriptors(), before);
}

using RegisterWindowDeathTest = ::testing::Test;

TEST_F(RegisterWindowDeathTest, OutOfRangeAccessesEndTheProgram)
{
    registerFile file;
    ASSERT_TRUE(file.ready());
    zelMMap<17, int> window(weightsAddress, 64, 8);

    // Each access is one past the end in the index being checked, and the expected message is the
    // failed check's text.
    EXPECT_DEATH(window.read(64, 0), "pos < elements");
    EXPECT_DEATH(window.readRaw(0, 8), "channel < channels");
    EXPECT_DEATH(window.write(64, 8, 1.0), "pos < elements");  // position is checked first
    EXPECT_DEATH(window.writeRaw(3, 9, 1), "channel < channels");
}

TEST_F(RegisterWindowDeathTest, AWindowThatCannotBeMappedEndsTheProgram)
{
    registerFile file;
    ASSERT_TRUE(file.ready());
    // Physical offsets must be page aligned, so this mapping fails.
    EXPECT_DEATH((zelMMap<0, int>(testRegisters::control + 4, 16, 1)), "mapMemory\\(startAddress, size\\) == 0");
}

}  // namespace
