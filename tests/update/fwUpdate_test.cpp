// The update service's handler and the simulated unit's installation script.
#include "tests/update/updateFixture.h"
#include "support/sigintCounter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

// Two files, one binary: the explicit length 3 keeps the leading NUL and the bytes after it, which
// a plain C string would drop.
const std::map<std::string, std::string> goodFiles = {{"fw/zelapp", "new application"},
                                                      {"fw/BOOT.BIN", std::string("\x00\x01\x02", 3)}};

TEST_F(UpdateTest, AGoodArchiveIsStagedAndTheLastLineSaysItIsSafeToReboot)
{
    fwUpdate update;
    // The upload is answered at once while the script runs on, so the status is checked only after
    // waitFinished.
    EXPECT_EQ(update.handleMessage(archive(goodFiles)), fwUpdate::uploadedText);
    waitFinished(update);
    // After the end any message is answered with the whole status wrapped by finished().
    EXPECT_EQ(update.handleMessage("x"), finished("Checking the update archive<br/>Verifying checksums<br/>"
                                                  "Staging 2 files<br/>"
                                                  "Update staged; it is safe to reboot the unit now.\n"));
    EXPECT_EQ(readFile("/home/root/update/fw/zelapp"), "new application");
    EXPECT_EQ(readFile("/home/root/update/fw/BOOT.BIN"), std::string("\x00\x01\x02", 3));

    EXPECT_NE(::access(fwUpdate::archivePath, F_OK), 0) << "the archive is removed once the script has ended";
}

// The script sees the archive, readable by root alone; once it has ended the
// archive is gone, and a shutdown asked for while it ran was not lost.
TEST_F(UpdateFiles, TheArchiveLastsAsLongAsTheScriptAndASigintMeanwhileIsSeen)
{
    sigintCounter sigint;
    const std::string script = scratch + "/fwupload.sh";
    // The script prints the archive's octal mode while it still exists and sends SIGINT to this
    // test process, so the status and the signal count record what happened during the run.
    std::ofstream(script) << "#!/bin/sh\nstat -c %a " << fwUpdate::archivePath << "\nkill -INT " << ::getpid()
                          << "\n";
    installScript(script);
    fwUpdate update;
    EXPECT_EQ(update.handleMessage(archive(goodFiles)), fwUpdate::uploadedText);
    waitFinished(update);
    // The status is the script's output inside <p>: mode 600, read and write for the owner alone.
    EXPECT_EQ(update.statusText(), "<p>600\n</p>");
    EXPECT_NE(::access(fwUpdate::archivePath, F_OK), 0);
    EXPECT_EQ(sigint.received(), 1);
}

// A shell command run in the packing folder before tar, and the reason the failure line must name.
struct badArchive {
    const char* prepare;
    const char* reason;
};

TEST_F(UpdateTest, ASpoiledArchiveIsRefusedAndNothingIsStaged)
{
    const badArchive cases[] = {
        {"echo changed > fw/zelapp", "a file does not match its checksum"},
        {"echo extra > fw/extra", "fw/extra is not in the MANIFEST"},
        {"ln -s /etc fw/etc", "the archive holds links or special files"},
        {"rm MANIFEST", "the archive has no MANIFEST"},
        {"echo '../../etc/passwd' >> MANIFEST", "the MANIFEST is malformed"},
    };
    for (const badArchive& c : cases) {
        // Each case starts without a staging folder, so the check after it shows that a refused
        // archive created none.
        sh("rm -rf /home/root/update");
        fwUpdate update;
        // A spoiled archive is still accepted at upload; the refusal shows only in the status once
        // the script ends.
        EXPECT_EQ(update.handleMessage(archive(goodFiles, c.prepare)), fwUpdate::uploadedText);
        waitFinished(update);
        std::string status = update.statusText();
        EXPECT_NE(status.find(std::string("Update failed: ") + c.reason +
                              ". Nothing was changed; it is safe to reboot.\n</p>"),
                  std::string::npos)
            << c.prepare << ": " << status;
        EXPECT_NE(::access("/home/root/update", F_OK), 0) << c.prepare;
    }

    fwUpdate damaged;
    // The gzip magic bytes followed by text pass the upload check but cannot be unpacked.
    std::string notGzip = std::string("\x1f\x8b", 2) + "not really gzip";
    EXPECT_EQ(damaged.handleMessage(notGzip), fwUpdate::uploadedText);
    waitFinished(damaged);
    EXPECT_NE(damaged.statusText().find("Update failed: the archive is damaged."), std::string::npos);
}

TEST_F(UpdateTest, OnlyAGzipStreamIsTakenForTheArchive)
{
    fwUpdate update;
    // wsopen is answered with the file input each time; empty text, other text and a lone first
    // magic byte get one space, and none starts an update or writes the archive.
    EXPECT_EQ(update.handleMessage("wsopen"), fwUpdate::fileInput);
    EXPECT_EQ(update.handleMessage("wsopen"), fwUpdate::fileInput);
    EXPECT_EQ(update.handleMessage(""), " ");
    EXPECT_EQ(update.handleMessage("hello"), " ");
    EXPECT_EQ(update.handleMessage("\x1f"), " ");
    EXPECT_EQ(update.state, 0);
    EXPECT_NE(::access(fwUpdate::archivePath, F_OK), 0);
}

TEST_F(UpdateTest, AnArchivePathThatCannotBeCreatedAnswersTheHostErrorAndStaysIdle)
{
    fwUpdate update;
    // A folder at the archive path makes creating the file fail.
    ASSERT_EQ(::mkdir(fwUpdate::archivePath, 0700), 0);
    EXPECT_EQ(update.handleMessage(archive(goodFiles)), fwUpdate::hostErrorText);
    EXPECT_EQ(update.state, 0);
    ASSERT_EQ(::rmdir(fwUpdate::archivePath), 0);

    // A full file system: the short write is noticed and the file removed.
    ASSERT_EQ(sh("mount -t tmpfs -o size=64k tmpfs /home/root"), 0);
    // A megabyte after the gzip magic cannot fit in the 64k tmpfs.
    EXPECT_EQ(update.handleMessage(std::string("\x1f\x8b", 2) + std::string(1 << 20, 'x')),
              fwUpdate::hostErrorText);
    EXPECT_NE(::access(fwUpdate::archivePath, F_OK), 0);
    EXPECT_EQ(update.state, 0);
    ASSERT_EQ(sh("umount /home/root"), 0);

    // A link left at the path is replaced, its target is not written.
    const std::string target = scratch + "/target";
    // A symlink left at the archive path points at a scratch file whose content must survive the
    // upload.
    ASSERT_EQ(sh("echo keep > '" + target + "' && ln -sf '" + target + "' " + fwUpdate::archivePath), 0);
    EXPECT_EQ(update.handleMessage(archive(goodFiles)), fwUpdate::uploadedText);
    EXPECT_EQ(readFile(target), "keep\n");
    waitFinished(update);
    EXPECT_NE(update.statusText().find("safe to reboot the unit now"), std::string::npos);
}

TEST_F(UpdateTest, TheStatusShowsTheFirst4096BytesOfTheFile)
{
    // The script writes 5000 bytes of status, more than the 4096 an answer carries, while the file
    // keeps all of them.
    std::ofstream(scratch + "/long.sh") << "#!/bin/sh\nhead -c 5000 /dev/zero | tr '\\0' y\n";
    installScript(scratch + "/long.sh");
    fwUpdate update;
    EXPECT_EQ(update.statusText(), " ") << "no status file yet";
    EXPECT_EQ(update.handleMessage(archive(goodFiles)), fwUpdate::uploadedText);
    waitFinished(update);
    EXPECT_EQ(readFile(fwUpdate::statusPath).size(), 5000u);
    EXPECT_EQ(update.handleMessage("wsopen"), finished(std::string(4096, 'y')));
}

} // namespace
