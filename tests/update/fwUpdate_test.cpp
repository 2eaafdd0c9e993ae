// The update service's handler and the simulated unit's installation script.
#include "tests/update/updateFixture.h"
#include "support/sigintCounter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

const std::map<std::string, std::string> goodFiles = {{"fw/zelapp", "new application"},
                                                      {"fw/BOOT.BIN", std::string("\x00\x01\x02", 3)}};

TEST_F(UpdateTest, TheArchiveReachesTheScriptWhoseLinesAreShown)
{
    fwUpdate update;
    const std::string upload = archive(goodFiles);
    EXPECT_EQ(update.handleMessage(upload), fwUpdate::uploadedText);
    waitFinished(update);
    EXPECT_EQ(update.handleMessage("x"), finished(scriptLines));
    EXPECT_EQ(readFile("/home/root/update.received"), upload);

    EXPECT_NE(::access(fwUpdate::archivePath, F_OK), 0) << "the archive is removed once the script has ended";
}

// The script sees the archive, readable by root alone; once it has ended the
// archive is gone, and a shutdown asked for while it ran was not lost.
TEST_F(UpdateFiles, TheArchiveLastsAsLongAsTheScriptAndASigintMeanwhileIsSeen)
{
    sigintCounter sigint;
    const std::string script = scratch + "/fwupload.sh";
    std::ofstream(script) << "#!/bin/sh\nstat -c %a " << fwUpdate::archivePath << "\nkill -INT " << ::getpid()
                          << "\n";
    installScript(script);
    fwUpdate update;
    EXPECT_EQ(update.handleMessage(archive(goodFiles)), fwUpdate::uploadedText);
    waitFinished(update);
    EXPECT_EQ(update.statusText(), "<p>600\n</p>");
    EXPECT_NE(::access(fwUpdate::archivePath, F_OK), 0);
    EXPECT_EQ(sigint.received(), 1);
}

TEST_F(UpdateTest, OnlyAGzipStreamIsTakenForTheArchive)
{
    fwUpdate update;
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
    ASSERT_EQ(::mkdir(fwUpdate::archivePath, 0700), 0);
    EXPECT_EQ(update.handleMessage(archive(goodFiles)), fwUpdate::hostErrorText);
    EXPECT_EQ(update.state, 0);
    ASSERT_EQ(::rmdir(fwUpdate::archivePath), 0);

    // A full file system: the short write is noticed and the file removed.
    ASSERT_EQ(sh("mount -t tmpfs -o size=64k tmpfs /home/root"), 0);
    EXPECT_EQ(update.handleMessage(std::string("\x1f\x8b", 2) + std::string(1 << 20, 'x')),
              fwUpdate::hostErrorText);
    EXPECT_NE(::access(fwUpdate::archivePath, F_OK), 0);
    EXPECT_EQ(update.state, 0);
    ASSERT_EQ(sh("umount /home/root"), 0);

    // A link left at the path is replaced, its target is not written.
    const std::string target = scratch + "/target";
    ASSERT_EQ(sh("echo keep > '" + target + "' && ln -sf '" + target + "' " + fwUpdate::archivePath), 0);
    EXPECT_EQ(update.handleMessage(archive(goodFiles)), fwUpdate::uploadedText);
    EXPECT_EQ(readFile(target), "keep\n");
    waitFinished(update);
    EXPECT_EQ(update.statusText(), "<p>" + std::string(scriptLines) + "</p>");
}

TEST_F(UpdateTest, TheStatusShowsTheFirst4096BytesOfTheFile)
{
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
