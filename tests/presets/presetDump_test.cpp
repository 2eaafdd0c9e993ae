// The preset archive on the sandbox's flash: download with tar, upload
// checked before a single preset is replaced.
#include "presets/archiveBuilder.h"
#include "presets/presetDump.h"
#include "presets/presetFile.h"
#include "presets/presetFixture.h"
#include "support/sigintCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Every file in /mnt/fs, hidden ones included, with its bytes.
std::map<std::string, std::string> flashContents()
{
    // Keyed by file name, so two snapshots compare equal whatever order the directory lists them
    // in; anything not a regular file still shows up, under a placeholder, so a stray directory
    // makes snapshots differ.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator("/mnt/fs"))
        files[entry.path().filename()] = entry.is_regular_file() ? readWhole(entry.path()) : "<not a file>";
    return files;
}

}  // namespace

TEST_F(presetStoreTest, packedPresetsRestoreToTheSameFilesAndNames)
{
    presetChannels ch;
    preset store(ch.channels);
    ASSERT_TRUE(store.store(0));
    ch.channels[1]->setBandBias(2, 4.0);
    ASSERT_TRUE(store.setPresetName(5, "Five") == "Five" && store.store(5));
    ch.channels[3]->link(3, 4);
    ASSERT_TRUE(store.store(100));
    // The snapshot is taken before packing, so the later comparison also proves that packing and
    // restoring add nothing to /mnt/fs.
    const std::map<std::string, std::string> packed = flashContents();

    ASSERT_TRUE(store.packDump());
    // packDump is expected to leave the same bytes in both the home and web directories.
    const std::string archive = readWhole("/home/root/presetdump.bin");
    EXPECT_EQ(readWhole("/usr/local/var/www/presetdump.bin"), archive);
    std::map<unsigned, std::string> members;
    // The archive from packDump must pass the same member checks an upload does; three members for
    // slots 0, 5 and 100.
    ASSERT_TRUE(readPresetTar(archive, members)) << "what tar writes is what an upload may hold";
    EXPECT_EQ(members.size(), 3u);

    // Changes after the download, all undone by the upload.
    store.deletePreset(5);
    ASSERT_TRUE(store.setPresetName(7, "Seven") == "Seven" && store.store(7));
    ASSERT_TRUE(store.setPresetName(0, "Renamed") == "Renamed" && store.renameFile(0));

    // The upload arrives as a data URL; restoring must bring back P5, drop P7 and undo the rename
    // of slot 0, both on the flash and in the in-memory names.
    ASSERT_TRUE(store.restoreDump(dataUrl(archive)));
    EXPECT_EQ(flashContents(), packed);
    EXPECT_EQ(store.getPresetName(0), "Preset 0") << "names read again";
    EXPECT_EQ(store.getPresetName(5), "Five");
    EXPECT_EQ(store.getPresetName(7), "");
    // The downloaded archive itself is expected to be untouched by the restore.
    EXPECT_EQ(readWhole("/home/root/presetdump.bin"), archive);
}

TEST_F(presetStoreTest, aBadUploadChangesNothing)
{
    presetChannels ch;
    preset store(ch.channels);
    ASSERT_TRUE(store.store(1));
    ASSERT_TRUE(store.setPresetName(2, "Two") == "Two" && store.store(2));
    ASSERT_TRUE(store.store(100));
    const std::map<std::string, std::string> before = flashContents();
    const std::string good = readWhole(presetPath(1));
    // A valid two-member upload; the bad base64, no marker, truncated and empty cases are cut from
    // its data URL or its gzip bytes.
    const std::string gz = tarGz({{"./P1", good}, {"./P3", good}});

    const struct {
        const char* what;
        std::string upload;
    } cases[] = {
        {"traversal member", dataUrl(tarGz({{"./P1", good}, {"../P3", good}}))},
        {"absolute member", dataUrl(tarGz({{"/mnt/fs/P3", good}}))},
        {"symbolic link member", dataUrl(tarGz({{"./P1", good}, {"./P4", "", AE_IFLNK, "/etc/shadow"}}))},
        {"member named P101", dataUrl(tarGz({{"./P1", good}, {"./P101", good}}))},
        {"member named x", dataUrl(tarGz({{"./P1", good}, {"x", good}}))},
        {"bad base64", dataUrl(gz).substr(0, dataUrl(gz).size() - 3) + "*=="},
        {"no marker", dataUrl(gz).substr(dataUrl(gz).find(',') + 1)},
        {"a gzip bomb beyond 8 MiB", dataUrl(gzipOf(tarOf({{"./P1", good}}) + std::string(maxTarBytes, '\0')))},
        {"a truncated archive", dataUrl(gz.substr(0, gz.size() - 20))},
        {"empty", ""},
    };
    // Each bad upload must be refused with the flash bytes and the in-memory name of slot 2
    // unchanged, so one case cannot mask the next.
    for (const auto& c : cases) {
        EXPECT_FALSE(store.restoreDump(c.upload)) << c.what;
        EXPECT_EQ(flashContents(), before) << c.what;
        EXPECT_EQ(store.getPresetName(2), "Two") << c.what;
    }

    // The store stays usable.
    ASSERT_TRUE(store.store(9));
    EXPECT_TRUE(std::filesystem::exists(presetPath(9)));
    // A valid upload replaces the whole directory: P2, P9 and P100 go, and both P1 and P3 hold the
    // bytes of the old P1.
    ASSERT_TRUE(store.restoreDump(dataUrl(gz)));
    EXPECT_EQ(flashContents(), (std::map<std::string, std::string>{{"P1", good}, {"P3", good}}));
}

TEST_F(presetStoreTest, packingNothingPublishesNoArchive)
{
    presetChannels ch;
    preset store(ch.channels);
    // Stale archives are planted; packing with no preset files must fail and remove both rather
    // than leave them published.
    writeWhole("/home/root/presetdump.bin", "an old upload");
    writeWhole("/usr/local/var/www/presetdump.bin", "an old upload");
    EXPECT_FALSE(store.packDump());
    EXPECT_FALSE(std::filesystem::exists("/home/root/presetdump.bin"));
    EXPECT_FALSE(std::filesystem::exists("/usr/local/var/www/presetdump.bin"));
}

TEST_F(presetStoreTest, aShutdownAskedForWhileTheArchiveIsMadeIsNotLost)
{
    presetChannels ch;
    preset store(ch.channels);
    ASSERT_TRUE(store.store(0));
    // mkdtemp replaces the X characters with a unique suffix in place, so tools becomes the
    // directory path.
    char tools[] = "/tmp/zelsigint-XXXXXX";
    ASSERT_NE(mkdtemp(tools), nullptr);
    sigintCounter sigint;
    sigintCounter::standIn(tools, "tar", "/bin/tar");
    sigintCounter::standIn(tools, "cp", "/bin/cp");
    const std::string path = std::getenv("PATH");
    setenv("PATH", (std::string(tools) + ":" + path).c_str(), 1);
    EXPECT_TRUE(store.packDump());
    setenv("PATH", path.c_str(), 1);
    std::filesystem::remove_all(tools);
    EXPECT_EQ(sigint.received(), 2) << "one while packing, one while publishing";
    // Despite the interruptions the web copy must still match the archive in the home directory.
    EXPECT_EQ(readWhole("/usr/local/var/www/presetdump.bin"), readWhole("/home/root/presetdump.bin"));
}
