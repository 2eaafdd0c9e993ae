// Checking an uploaded preset archive before anything is replaced.
#include "presets/archiveBuilder.h"
#include "presets/presetDump.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Tests for how an uploaded preset archive is decoded and checked before it replaces anything.
// decodeUpload takes the text after a "base64," marker and decodes it only if it is in canonical
// form and within the size limit. readPresetTar unpacks a gzip'd tar into a map from the number
// after "P" to the file's content. readUpload chains the two and also keeps the compressed bytes.
// Every malformed input must be refused as a whole.
TEST(presetUpload, base64IsDecodedOnlyWhenCanonical)
{
    std::string bytes;
    // Anything may come before the marker, even a bare "x", so only the text after "base64,"
    // counts.
    ASSERT_TRUE(decodeUpload("data:application/octet-stream;base64,aGVsbG8=", bytes));
    EXPECT_EQ(bytes, "hello");
    ASSERT_TRUE(decodeUpload("xbase64,AAEC/w==", bytes));
    // The decoded output can hold NUL and high bytes, so the expected value is built with an
    // explicit length of 4.
    EXPECT_EQ(bytes, std::string("\0\1\2\377", 4));
    // "+" and "/" belong to the standard alphabet and are accepted, while the URL-safe "-" and "_"
    // are refused below.
    ASSERT_TRUE(decodeUpload("base64,+/+/", bytes));
    EXPECT_EQ(bytes, "\xfb\xff\xbf");

    // Each entry breaks exactly one rule: a marker must be present, the payload must be non-empty,
    // its length must be a multiple of 4, and only up to two "=" may appear, at the very end.
    const char* refused[] = {
        "aGVsbG8=",                       // no marker
        "data:;base64,",                  // nothing after it
        "data:;base64,aGVsbG8",           // length not a multiple of 4
        "data:;base64,aGVs bG8=",         // a space
        "data:;base64,aGVsbG8=\n",        // a line break
        "data:;base64,aGV=bG8=",          // padding inside
        "data:;base64,aGVsbG==a=",        // padding not at the end
        "data:;base64,aGVsb===",          // three padding characters
        "data:;base64,====",              // nothing but padding
        "data:;base64,aGVs-G8_",          // the URL alphabet
        "data:;base64,aGVs\xc3\xa9G8=",   // a non-ASCII letter
    };
    for (const char* upload : refused)
        EXPECT_FALSE(decodeUpload(upload, bytes)) << upload;
}

TEST(presetUpload, base64LongerThanEightMebibytesDecodedIsRefused)
{
    std::string bytes;
    // 8 MiB is 8388608 bytes. That is 2796202 groups of 3 bytes with 2 bytes left over, so it
    // takes 2796203 groups of 4, which is 11184812 characters.
    EXPECT_EQ(maxDumpBase64, 11184812u);
    // 8 MiB exactly: 2796202 full groups and one with "=".
    const std::string exact = "base64," + std::string(maxDumpBase64 - 4, 'A') + "AAA=";
    // The last group "AAA=" carries 2 bytes, so the output is 2796202 × 3 + 2 = 8388608 bytes,
    // exactly maxDumpBytes.
    ASSERT_TRUE(decodeUpload(exact, bytes));
    EXPECT_EQ(bytes.size(), maxDumpBytes);
    // At the same length but without padding, the last group carries 3 bytes, giving 8388609. The
    // limit applies to the decoded size, not only to the length of the text.
    EXPECT_FALSE(decodeUpload("base64," + std::string(maxDumpBase64, 'A'), bytes)) << "one byte more";
    EXPECT_FALSE(decodeUpload("base64," + std::string(maxDumpBase64 + 4, 'A'), bytes));
}

TEST(presetUpload, anArchiveOfPresetFilesIsRead)
{
    // A "./" prefix is optional. Contents of 32000 bytes, embedded NULs and empty files are all
    // kept.
    const std::vector<tarMember> members = {
        {"./P0", "zero"}, {"./P100", std::string(32000, 'x')}, {"P7", std::string("seven\0", 6)}, {"./P42", ""}};
    std::map<unsigned, std::string> files;
    ASSERT_TRUE(readPresetTar(tarGz(members), files));
    const std::map<unsigned, std::string> expected = {
        {0, "zero"}, {100, std::string(32000, 'x')}, {7, std::string("seven\0", 6)}, {42, ""}};
    EXPECT_EQ(files, expected);

    presetArchive archive;
    ASSERT_TRUE(readUpload(dataUrl(tarGz(members)), archive));
    EXPECT_EQ(archive.files, expected);
    // The compressed bytes are kept exactly as uploaded.
    EXPECT_EQ(archive.compressed, tarGz(members));
}

TEST(presetUpload, anythingButPresetFilesIsRefused)
{
    const std::string good = "<zel8d/>";
    const std::string tar = tarOf({{"./P1", good}, {"./P2", good}});
    const std::string gz = gzipOf(tar);
    // The accepted names are "P" followed by 0 to 100 with no leading zero, as a single path
    // component. Members must be regular files with no links and no duplicate numbers, each of at
    // most 32000 bytes. The archive needs at least one member and a complete gzip stream, and its
    // size after unpacking is capped by maxTarBytes.
    const struct {
        const char* what;
        std::string compressed;
    } cases[] = {
        {"traversal", tarGz({{"./P1", good}, {"../P2", good}})},
        {"traversal inside the name", tarGz({{"./../P2", good}})},
        {"absolute name", tarGz({{"/mnt/fs/P2", good}})},
        {"a directory in the name", tarGz({{"sub/P2", good}})},
        {"symbolic link", tarGz({{"./P1", good}, {"./P2", "", AE_IFLNK, "/etc/passwd"}})},
        {"hard link", tarGz({{"./P1", good}, {"./P2", "", AE_IFREG, "./P1"}})},
        {"directory", tarGz({{"./P1", good}, {"./P3", "", AE_IFDIR}})},
        {"device", tarGz({{"./P1", good}, {"./P3", "", AE_IFCHR}})},
        {"fifo", tarGz({{"./P4", "", AE_IFIFO}})},
        {"P101", tarGz({{"./P1", good}, {"./P101", good}})},
        {"leading zero", tarGz({{"./P07", good}})},
        {"P without a number", tarGz({{"./P", good}})},
        {"another name", tarGz({{"./P1", good}, {"x", good}})},
        {"a file of its own name", tarGz({{"./P1x", good}})},
        {"the same preset twice", tarGz({{"./P1", good}, {"P1", good}})},
        {"a file longer than a preset is read", tarGz({{"./P5", std::string(32001, 'x')}})},
        {"no members", tarGz({})},
        {"a truncated archive", gz.substr(0, gz.size() / 2)},
        {"the gzip trailer missing", gz.substr(0, gz.size() - 8)},
        {"a truncated tar", gzipOf(tar.substr(0, 700))},
        {"not gzip'd", tar},
        {"not an archive", gzipOf(std::string(4096, 'x'))},
        {"a gzip bomb beyond 8 MiB", gzipOf(tar + std::string(maxTarBytes, '\0'))},
        {"nothing", ""},
    };
    // Each case gets a fresh map, and only the refusal is checked.
    for (const auto& c : cases) {
        std::map<unsigned, std::string> files;
        EXPECT_FALSE(readPresetTar(c.compressed, files)) << c.what;
    }
    std::map<unsigned, std::string> files;
    // End blocks and 64 KiB of zeros after the members are accepted, far below the padding that
    // the bomb case adds.
    EXPECT_TRUE(readPresetTar(gzipOf(tar + std::string(65536, '\0')), files)) << "end blocks and padding";
}
