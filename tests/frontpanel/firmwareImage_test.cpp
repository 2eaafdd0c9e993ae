// The image check: two images with their sizes, CRCs and tags, and a file
// that fits the transfer.
#include "firmwareImage.h"
#include "firmwareFile.h"
#include "scratchDir.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Stores value little-endian: 0x01020304 becomes 04 03 02 01 at at..at+3.
void put32(std::vector<uint8_t>& file, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[at + i] = uint8_t(value >> 8 * i);
}

struct imageCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    bool valid;
};

class FirmwareImage : public testing::TestWithParam<imageCase> {
protected:
    // A fresh directory for each case, so the files of one case never reach another.
    scratchDir dir;
};

// Images of 100 and 60 bytes: image 2's header at 116, the file 192 bytes.
TEST_P(FirmwareImage, Check)
{
    std::vector<uint8_t> file = makeFirmwareFile(100, 60, 40);
    GetParam().change(file);
    const std::string path = dir.write("image.bin", file);
    EXPECT_EQ(firmwareImage::isValid(path.c_str()), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareImage,
    testing::Values(
        imageCase { "valid", [](auto&) {}, true },
        imageCase { "nothingAfterImage2", [](auto& f) { f.resize(192); }, true },
        imageCase { "truncatedImage2", [](auto& f) { f.resize(191); }, false },
        imageCase { "truncatedHeader1", [](auto& f) { f.resize(10); }, false },
        imageCase { "emptyFile", [](auto& f) { f.clear(); }, false },
        imageCase { "crc1Wrong", [](auto& f) { f[9] ^= 1; }, false },
        imageCase { "image2ByteChanged", [](auto& f) { f[150] ^= 0x80; }, false },
        imageCase { "tag1Zero", [](auto& f) { put32(f, 12, 0); }, false },
        imageCase { "tag2Zero", [](auto& f) { put32(f, 116 + 12, 0); }, false },
        // Erased flash: 0xFFFFFFFF + 32 wraps to 31 in 32 bits.
        imageCase { "erasedSize1", [](auto& f) { put32(f, 4, 0xFFFFFFFF); }, false },
        imageCase { "erasedSize2", [](auto& f) { put32(f, 116 + 4, 0xFFFFFFFF); }, false },
        imageCase { "size1PastTheFile", [](auto& f) { put32(f, 4, 5000); }, false },
        imageCase { "sizesAtTheLimit",
                    [](auto& f) {
                        // 1 MiB − 32 − 60 bytes of image 1 makes the sum reach the limit.
                        f = makeFirmwareFile(1048576 - 32 - 60, 60);
                    },
                    false },
        imageCase { "sizesJustBelowTheLimit", [](auto& f) { f = makeFirmwareFile(1048576 - 32 - 61, 60); }, true }),
    [](const auto& info) { return info.param.name; });

TEST(FirmwareImageFile, LargestFileTheBlockNumbersCanCarry)
{
    scratchDir dir;
    const std::vector<uint8_t> file = makeFirmwareFile(100, 60);
    const std::string path = dir.write("image.bin", file);
    // truncate extends the file with zero bytes after the images; 65535·512 − 1 bytes leaves the
    // last 512-byte block one byte short.
    ASSERT_EQ(truncate(path.c_str(), off_t(65535) * 512 - 1), 0);
    EXPECT_TRUE(firmwareImage::isValid(path.c_str()));
    // 65535 full blocks would need an empty block 65536.
    ASSERT_EQ(truncate(path.c_str(), off_t(65535) * 512), 0);
    EXPECT_FALSE(firmwareImage::isValid(path.c_str()));
    // A missing file is invalid rather than an error.
    EXPECT_FALSE(firmwareImage::isValid((dir.path + "/missing.bin").c_str()));
}

} // namespace
