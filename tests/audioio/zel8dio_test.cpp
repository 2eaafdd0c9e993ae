// The audio I/O block against the sandbox's /dev/mem: routing words and the
// audio reset for each selection, the status fields and the derived rate.
#include "audioio/zel8dio.h"
#include "support/registerAddresses.h"
#include "support/registerFile.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The routing block is 32 words and the status block is 12 words. Both are filled with the
// untouched pattern so that any word the code writes stands out.
constexpr uint32_t routingAddress = testRegisters::routing;
constexpr uint32_t routingBytes = 32 * 4;
constexpr uint32_t statusAddress = testRegisters::ioStatus;
constexpr uint32_t statusBytes = 12 * 4;
// Bit 0 of word 1 is the audio reset. Because the pattern leaves it clear, a completed pulse shows
// as exactly untouched | 1.
constexpr uint32_t untouched = 0xA5A5A5A4;  // bit 0 clear, so a reset pulse shows in word 1

// Word indices are turned into byte addresses at 4 bytes per word.
uint32_t routingWord(const registerFile& file, uint32_t word)
{
    return file.word(routingAddress + 4 * word);
}

class AudioIo : public ::testing::Test {
protected:
    // Both blocks are refilled before each construction, so every write the constructor makes is
    // visible against the pattern.
    void SetUp() override
    {
        ASSERT_TRUE(file.ready());
        file.fill(routingAddress, routingBytes, untouched);
        file.fill(statusAddress, statusBytes, untouched);
    }

    registerFile file;
};

TEST_F(AudioIo, ConstructionRoutesSelectionZeroAndPulsesTheAudioReset)
{
    file.setWord(statusAddress, 0x0102003A);
    zel8dio io(testRegisters::base);

    EXPECT_EQ(io.getIoSelect(), 0);
    EXPECT_EQ(routingWord(file, 16), 2u);
    EXPECT_EQ(routingWord(file, 17), 1u);
    EXPECT_EQ(routingWord(file, 18), 0u);
    EXPECT_EQ(routingWord(file, 0), 2u);
    // After the reset pulse, bit 0 is left high and every other bit of word 1 keeps its earlier
    // value.
    EXPECT_EQ(file.word(statusAddress + 4), untouched | 1u) << "reset bit left set, other bits kept";
    EXPECT_EQ(io.getVersion(), 0x00020001u);

    // Only words 0 and 16 to 18 may change. Word 0 is checked above, so the loop starts at 1 and
    // skips 16 to 18.
    const auto routing = file.snapshot(routingAddress, routingBytes);
    for (uint32_t w = 1; w < 32; ++w) {
        if (w < 16 || w > 18) {
            EXPECT_EQ(routing[w], untouched) << "routing word " << w;
        }
    }
}

TEST_F(AudioIo, SelectionChangesRewriteTheRoutingOnlyWhenTheyChangeIt)
{
    zel8dio io(testRegisters::base);

    // In each step, result is the selection the object stores, and writes says whether routing
    // words 16, 17 and 18 (dante, aes, dsp) and the reset pulse are expected.
    struct Step {
        uint8_t select;
        uint8_t result;
        bool writes;
        uint32_t dante, aes, dsp;
    } steps[] = {
        {1, 1, true, 0, 2, 1},
        {1, 1, false, 0, 0, 0},
        {0, 0, true, 2, 1, 0},
        {0, 0, false, 0, 0, 0},
        {5, 1, true, 0, 2, 1},  // any non-zero selection is selection 1
        {5, 1, true, 0, 2, 1},  // 5 differs from the stored 1, so it routes again
        {255, 1, true, 0, 2, 1},
    };
    // Routing and status word 1 are reset before every step, so a step that should write nothing
    // is caught by any difference from the pattern.
    for (const Step& s : steps) {
        file.fill(routingAddress, routingBytes, untouched);
        file.setWord(statusAddress + 4, untouched);

        EXPECT_EQ(io.setIoSelect(s.select), s.result) << "select " << int(s.select);
        EXPECT_EQ(io.getIoSelect(), s.result);
        if (s.writes) {
            EXPECT_EQ(routingWord(file, 16), s.dante);
            EXPECT_EQ(routingWord(file, 17), s.aes);
            EXPECT_EQ(routingWord(file, 18), s.dsp);
            EXPECT_EQ(routingWord(file, 0), 2u);
            EXPECT_EQ(file.word(statusAddress + 4), untouched | 1u);
        } else {
            EXPECT_EQ(file.snapshot(routingAddress, routingBytes),
                      std::vector<uint32_t>(32, untouched));
            EXPECT_EQ(file.word(statusAddress + 4), untouched) << "no reset pulse";
        }
    }
}

// With status word 0x0102003A, fields 0 to 3 are bits 0 to 3 of 0x3A (0, 1, 0, 1). Field 4 is bits
// 4 to 7 (3), field 5 is byte 2 (2) and field 6 is byte 3 (1). The all-ones word confirms the
// widths: 1, 4, 8 and 8 bits.
TEST_F(AudioIo, FieldsAreExtractedFromTheirWords)
{
    zel8dio io(testRegisters::base);
    file.setWord(statusAddress, 0x0102003A);
    // Field 7 is bit 0 of word 1, which is clear here. Field 8 is the whole of word 2.
    file.setWord(statusAddress + 4, 0xFFFFFFFE);
    file.setWord(statusAddress + 8, 0xFFFFFFF0);

    const uint32_t expected[] = {0, 1, 0, 1, 3, 2, 1, 0, 0xFFFFFFF0, 0, 0};
    for (uint32_t field = 0; field < 11; ++field)
        EXPECT_EQ(io.readField(field), expected[field]) << "field " << field;

    file.setWord(statusAddress, 0xFFFFFFFF);
    const uint32_t allSet[] = {1, 1, 1, 1, 15, 255, 255};
    for (uint32_t field = 0; field < 7; ++field)
        EXPECT_EQ(io.readField(field), allSet[field]) << "field " << field;
}

TEST_F(AudioIo, RefreshReadsStatusAndTheAesRate)
{
    zel8dio io(testRegisters::base);
    file.setWord(statusAddress, 0x0102003A);
    // Worked rate: 100000000 * 512 / 1066666 is about 48000.03.
    file.setWord(statusAddress + 8, 1066666);
    io.refresh();

    audioStatus s = io.getStatus();
    // aesErr is field 4: bits 4 to 7 of 0x3A give 3.
    EXPECT_EQ(s.aesErr, 3);
    EXPECT_DOUBLE_EQ(s.aesRate, 100000000.0 * 512 / 1066666);
    EXPECT_NEAR(s.aesRate, 48000.03, 0.005);
    EXPECT_TRUE(s.pllLockDs);
    EXPECT_FALSE(s.pllLockSs);

    file.setWord(statusAddress, 0x00000004);
    file.setWord(statusAddress + 8, 0);
    io.refresh();
    s = io.getStatus();
    EXPECT_EQ(s.aesErr, 0);
    // A zero count makes the double division give infinity rather than a trap, and the test pins
    // that result.
    EXPECT_EQ(s.aesRate, std::numeric_limits<double>::infinity()) << "no AES clock counted";
    EXPECT_FALSE(s.pllLockDs);
    EXPECT_TRUE(s.pllLockSs);
}

// Every field except 7 refuses a write with -1, and the snapshot shows all 12 words unchanged.
// Field 7 sets or clears only bit 0 of word 1.
TEST_F(AudioIo, OnlyTheAudioResetIsWritable)
{
    zel8dio io(testRegisters::base);
    file.fill(statusAddress, statusBytes, untouched | 1u);

    for (uint32_t field : {0u, 3u, 6u, 8u, 9u})
        EXPECT_EQ(io.writeField(field, 1), -1) << "field " << field;
    EXPECT_EQ(file.snapshot(statusAddress, statusBytes), std::vector<uint32_t>(12, untouched | 1u));

    EXPECT_EQ(io.writeField(7, 0), 0);
    EXPECT_EQ(file.word(statusAddress + 4), untouched);
    EXPECT_EQ(io.readField(7), 0u);
    EXPECT_EQ(io.writeField(7, 1), 0);
    EXPECT_EQ(file.word(statusAddress + 4), untouched | 1u);
}

}  // namespace
