// The autosave step over the real preset store on the sandbox's /mnt/fs, on
// a clock the test moves.
#include "presets/preset.h"
#include "request/requestFixture.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Tests that autosave writes preset 100 only after a boot mode turns it on, and only once a pause
// has passed since the last write. The fixture builds a preset store that reads a clock the test
// sets with at(). A second part checks that the request context is built once per process. It uses
// a logging mount wrapper placed first on PATH to confirm the flash partition is mounted at that
// first build.
class AutosaveTest : public RequestTest {
protected:
    AutosaveTest()
    {
        // Removing P100 first means a non-empty file can only come from this test.
        std::remove("/mnt/fs/P100");
        context.presets = std::make_shared<preset>(context.channels, [this] { return now; });
    }

    static std::string autosaved()
    {
        // A missing file reads as "", meaning nothing was written.
        std::ifstream in("/mnt/fs/P100");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static std::string bandBias(int dB) { return "<bias dB=\"" + std::to_string(dB) + ".000000\"/>"; }
    static std::string setBandBias(int dB)
    {
        return "<r><chan idx=\"0\" quiet=\"1\"><band idx=\"0\"><bias dB=\"" + std::to_string(dB) +
               "\"/></band></chan></r>";
    }
    void at(int seconds) { now = preset::clock::time_point(std::chrono::seconds(seconds)); }

    preset::clock::time_point now{};
};

TEST_F(AutosaveTest, AChangeWithinThePauseIsWrittenByTheFirstRequestAfterIt)
{
    {
        std::lock_guard<std::mutex> lock(context.presets->presetMutex);
        context.presets->applyBootMode(0);
    }
    at(6);
    web(setBandBias(3));
    EXPECT_FALSE(context.settingsChanged);
    // At 6 s the change is written at once and the flag clears.
    EXPECT_NE(autosaved().find(bandBias(3)), std::string::npos);

    at(8);
    web(setBandBias(4));
    // Measured from the write at 6 s: the requests at 8 and 10 fall within the 5 s pause, and 11 s
    // is the first time after it.
    EXPECT_TRUE(context.settingsChanged) << "5 s have not passed";
    at(10);
    web("<r><mimeCh/></r>");
    EXPECT_TRUE(context.settingsChanged);
    EXPECT_EQ(autosaved().find(bandBias(4)), std::string::npos);

    at(11);
    // A panel request runs the autosave step too.
    panel("<r/>");
    EXPECT_FALSE(context.settingsChanged);
    EXPECT_NE(autosaved().find(bandBias(4)), std::string::npos);
}

TEST_F(AutosaveTest, NothingIsWrittenBeforeABootModeSwitchesAutosaveOn)
{
    at(60);
    web(setBandBias(2));
    // With no boot mode applied, the change only sets the flag, even at 60 s.
    EXPECT_TRUE(context.settingsChanged);
    EXPECT_EQ(autosaved(), "");
}

// A mount program of the test's own, first on PATH while it lives: it
// writes each command line it is given into a log, then runs the real one.
class mountLog {
public:
    mountLog()
    {
        char pattern[] = "/tmp/zelmountXXXXXX";
        // If mkdtemp fails, the constructor returns with dir left empty.
        if (!mkdtemp(pattern))
            return;
        dir = pattern;
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
        // The wrapper logs its arguments, then runs the real mount under the old PATH so it does
        // not call itself again.
        std::ofstream(dir + "/mount") << "#!/bin/sh\n"
                                      << "echo \"$*\" >>" << dir << "/log\n"
                                      << "PATH=" << oldPath << " exec mount \"$@\"\n";
        chmod((dir + "/mount").c_str(), 0755);
        setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    }
    ~mountLog()
    {
        setenv("PATH", oldPath.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string lines() const
    {
        std::ifstream in(dir + "/log");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string dir;
    std::string oldPath;
};

// The process's first call builds the context: what it mounted is seen once
// per process, whichever test repetition comes first.
struct firstBuild {
    std::string mounts;
    const requestContext* context;
};

const firstBuild& observeFirstBuild()
{
    // A function-local static, so the lambda runs once per process and the log covers only the
    // first getContext call.
    static const firstBuild first = [] {
        mountLog log;
        const requestContext* context = &getContext();
        return firstBuild{log.lines(), context};
    }();
    return first;
}

TEST(RequestContext, IsBuiltOnceWithThePresetPartitionMounted)
{
    const firstBuild& first = observeFirstBuild();
    EXPECT_EQ(first.mounts, "-t jffs2 /dev/mtdblock4 /mnt/fs\n") << "the flash partition, mounted at the first call";

    mountLog log;
    // Every later call returns the same context object.
    EXPECT_EQ(&getContext(), first.context);
    EXPECT_EQ(log.lines(), "") << "later calls mount nothing";
}

} // namespace
