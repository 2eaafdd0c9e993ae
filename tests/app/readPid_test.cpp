// The pid file's contents as the supervisor reads them. No child processes
// here, so this also runs in the cross build under emulation, where long is
// 32 bits wide.
#include "externalProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Each test gets its own temporary directory. The pid file inside it exists only once a test
// writes it, so the missing-file case needs no extra setup.
class ReadPid : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zel-readpid-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        pidFile = dir + "/app.pid";
    }
    // The file is unlinked before the directory because rmdir removes only an empty directory; if
    // no test wrote the file, the unlink simply fails.
    void TearDown() override
    {
        unlink(pidFile.c_str());
        rmdir(dir.c_str());
    }

    std::string dir;
    std::string pidFile;
};

// The last numeric case is 12 spaces and "4242", exactly 16 bytes. The trailing "99" lies beyond
// what is read, so the result is 4242, not 424299. Values outside int give -1 even where long is
// wider.
TEST_F(ReadPid, ConvertsTheFirstSixteenBytesLikeStrtol)
{
    externalProcess process("true", pidFile.c_str(), false);
    const struct {
        std::string bytes;
        int pid;
    } cases[] = {
        {"123\n", 123},
        {"  \t42", 42},
        {"+7", 7},
        {"-7", -7},
        {"12abc", 12},
        {std::string("35\0" "99", 5), 35},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", -1},
        {"-2147483649", -1},
        {"99999999999999999999", -1},
        {"            4242" "99", 4242},
        {"abc", -1},
        {" \n", -1},
        {"-", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        // The ofstream truncates on open, so a short case never keeps bytes from the longer one
        // before it.
        std::ofstream(pidFile, std::ios::binary) << c.bytes;
        EXPECT_EQ(process.readPid(), c.pid) << '"' << c.bytes << '"';
    }
}

TEST_F(ReadPid, MissingFileMeansNotRunning)
{
    externalProcess process("true", pidFile.c_str(), false);
    // A missing file reads as -1, and isRunning treats that as not running.
    EXPECT_EQ(process.readPid(), -1);
    EXPECT_FALSE(process.isRunning());
}

}
