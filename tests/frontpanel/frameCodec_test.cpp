// The frame format, the CRC-8 and the decoder's reassembly of frames from
// the chunks a serial port delivers.
#include "frameCodec.h"
#include "frameCrc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::string;

bytes frame(uint16_t length, uint16_t complement, uint8_t crc, const bytes& payload)
{
    // Header as built here: 0x02, 0x00, length little-endian, complement little-endian, CRC, 0x00,
    // then the payload.
    bytes f { 0x02, 0x00, char(length & 0xFF), char(length >> 8), char(complement & 0xFF), char(complement >> 8),
              char(crc), 0x00 };
    return f + payload;
}

bytes validFrame(const bytes& payload)
{
    const auto l = uint16_t(payload.size());
    // The complement is length XOR 0xFFFF: a length of 3 gives 0xFFFC, the FC FF seen in the
    // example frame.
    return frame(l, uint16_t(l ^ 0xFFFF), frameCrc8(payload.data(), payload.size()), payload);
}

// The definition itself, one bit at a time, as the reference for the table.
uint8_t bitwiseCrc(const bytes& data)
{
    uint8_t value = 0;
    for (const char c : data)
        for (int bit = 0; bit < 8; ++bit) {
            const bool in = (uint8_t(c) >> bit) & 1;
            // Takes each byte's bits least significant first; when the low bit of value XOR input
            // is 1 the shifted value is XORed with 0x1F and its top bit set, otherwise it is only
            // shifted.
            value = ((value ^ in) & 1) ? uint8_t(((value >> 1) ^ 0x1F) | 0x80) : uint8_t(value >> 1);
        }
    return value;
}

TEST(FrameCrc, CheckValues)
{
    // The CRC starts at 0, so no data leaves it at 0.
    EXPECT_EQ(frameCrc8("", 0), 0x00);
    EXPECT_EQ(frameCrc8("abc", 3), 0x74);
    EXPECT_EQ(frameCrc8("123456789", 9), 0x35);
}

TEST(FrameCrc, TableMatchesTheBitwiseDefinition)
{
    // A fixed seed keeps the 300 random inputs, 0 to 39 bytes each, the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        bytes data(random() % 40, '\0');
        for (auto& c : data)
            c = char(random());
        ASSERT_EQ(frameCrc8(data.data(), data.size()), bitwiseCrc(data)) << round;
    }
    // Split updates give the same value as one.
    frameCrc crc;
    // Feeding the check string in two parts must give its whole-string value, so the state carries
    // over between update calls.
    crc.update("1234", 4);
    crc.update("56789", 5);
    EXPECT_EQ(crc.value(), 0x35);
}

TEST(FrameEncode, ExampleFramesAndTheSizeLimit)
{
    frameCodec codec;
    ASSERT_EQ(codec.encode("abc"), 0);
    EXPECT_EQ(codec.payload(), bytes("\x02\x00\x03\x00\xFC\xFF\x74\x00" "abc", 11));
    ASSERT_EQ(codec.encode(""), 0);
    EXPECT_EQ(codec.payload(), bytes("\x02\x00\x00\x00\xFF\xFF\x00\x00", 8));

    // 4087 payload bytes plus the 8-byte header make 4095; one byte more is refused, although the
    // decoder accepts payloads of up to 4096 bytes.
    ASSERT_EQ(codec.encode(bytes(4087, 'x')), 0);
    EXPECT_EQ(codec.payload().size(), 4095u);
    EXPECT_EQ(codec.encode(bytes(4088, 'y')), -1);
    EXPECT_EQ(codec.payload(), validFrame(bytes(4087, 'x'))) << "a refused payload changes nothing";
}

struct decodeCase {
    const char* name;
    std::vector<bytes> chunks;
    // Index of the chunk after which the frame completes (−1: never).
    int completesAt;
    bytes payload;
};

class FrameDecode : public testing::TestWithParam<decodeCase> {};

TEST_P(FrameDecode, ReassemblesFromChunks)
{
    const decodeCase& c = GetParam();
    frameCodec codec;
    // -1 until decode reports a completed frame; a second completion for the same case fails at
    // once.
    int completed = -1;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        if (codec.decode(c.chunks[i].data(), int(c.chunks[i].size()))) {
            ASSERT_EQ(completed, -1) << "one frame, one completion";
            completed = int(i);
            EXPECT_EQ(codec.payload(), c.payload);
            EXPECT_TRUE(codec.crcMatches());
        }
    }
    EXPECT_EQ(completed, c.completesAt);
}

const bytes abc = validFrame("abc");
const bytes largest = validFrame(bytes(4096, 'L'));

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDecode,
    testing::Values(
        decodeCase { "whole", { abc }, 0, "abc" },
        decodeCase { "threeReads", { abc.substr(0, 3), abc.substr(3, 6), abc.substr(9) }, 2, "abc" },
        decodeCase { "garbageBefore", { "\xFF\x02\x13" + abc }, 0, "abc" },
        decodeCase { "wrongComplementSkipped", { frame(3, 0x1234, 0, "zzz") + abc }, 0, "abc" },
        // A rejected candidate must leave no length behind (here 5).
        decodeCase { "rejectedCandidateForgotten", { bytes("\x02\x00\x05\x00\x00\x00\x11\x22\x33", 9), abc }, 1,
                     "abc" },
        decodeCase { "emptyNeedsOneMoreByte", { validFrame(""), bytes(1, '\x7E') }, 1, "" },
        decodeCase { "largestLength", { largest.substr(0, 4000), largest.substr(4000) }, 1, bytes(4096, 'L') },
        decodeCase { "oneByteLargerNeverAccepted", { frame(4097, 4097 ^ 0xFFFF, 0, bytes(4097, 'L') + "x") }, -1,
                     "" },
        decodeCase { "garbageOverflowDropped", { bytes(5000, '\x55'), abc }, 1, "abc" }),
    [](const auto& info) { return info.param.name; });

TEST(FrameDecodeMore, TwoFramesInOneReadComeOneAtATime)
{
    frameCodec codec;
    const bytes both = validFrame("first") + validFrame("second");
    ASSERT_TRUE(codec.decode(both.data(), int(both.size())));
    EXPECT_EQ(codec.payload(), "first");
    // The second waits in the buffer for the next call, with or without data.
    ASSERT_TRUE(codec.decode(nullptr, 0));
    EXPECT_EQ(codec.payload(), "second");
    EXPECT_FALSE(codec.decode(nullptr, 0));
}

TEST(FrameDecodeMore, WrongCrcIsReportedNotHidden)
{
    frameCodec codec;
    bytes damaged = abc;
    damaged[6] = char(damaged[6] ^ 1);
    // A frame with a bad CRC still completes and gives its payload; only crcMatches tells it
    // apart.
    ASSERT_TRUE(codec.decode(damaged.data(), int(damaged.size())));
    EXPECT_EQ(codec.payload(), "abc");
    EXPECT_FALSE(codec.crcMatches());
}

TEST(FrameDecodeMore, RandomChunkingOfAFrameStreamLosesNothing)
{
    std::mt19937 random(3);
    std::vector<bytes> sent;
    bytes stream;
    // 50 frames with random payloads of 0 to 299 bytes, read back in chunks of 1 to 600 bytes.
    for (int i = 0; i < 50; ++i) {
        bytes payload(random() % 300, '\0');
        for (auto& c : payload)
            c = char(random());
        sent.push_back(payload);
        stream += validFrame(payload);
    }
    frameCodec codec;
    std::vector<bytes> received;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min<std::size_t>(1 + random() % 600, stream.size() - at);
        // Every frame buffered by one chunk is drained with decode(nullptr, 0) before the next
        // chunk is fed.
        for (bool more = codec.decode(stream.data() + at, int(n)); more; more = codec.decode(nullptr, 0))
            received.push_back(codec.payload());
        at += n;
    }
    // An empty frame at the very end would need one more byte; none here is
    // empty and last, so all arrive.
    if (sent.back().empty())
        sent.pop_back();
    EXPECT_EQ(received, sent);
}

} // namespace
