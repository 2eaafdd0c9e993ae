// The autosave step over the real preset store on the sandbox's /mnt/fs, on
// a clock the test moves.
#include "presets/preset.h"
#include "request/requestFixture.h"

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

class AutosaveTest : public RequestTest {
protected:
    AutosaveTest()
    {
        std::remove("/mnt/fs/P100");
        context.presets = std::make_shared<preset>(context.channels, [this] { return now; });
    }

    static std::string autosaved()
    {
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
    EXPECT_NE(autosaved().find(bandBias(3)), std::string::npos);

    at(8);
    web(setBandBias(4));
    EXPECT_TRUE(context.settingsChanged) << "5 s have not passed";
    at(10);
    web("<r><mimeCh/></r>");
    EXPECT_TRUE(context.settingsChanged);
    EXPECT_EQ(autosaved().find(bandBias(4)), std::string::npos);

    at(11);
    panel("<r/>");
    EXPECT_FALSE(context.settingsChanged);
    EXPECT_NE(autosaved().find(bandBias(4)), std::string::npos);
}

TEST_F(AutosaveTest, NothingIsWrittenBeforeABootModeSwitchesAutosaveOn)
{
    at(60);
    web(setBandBias(2));
    EXPECT_TRUE(context.settingsChanged);
    EXPECT_EQ(autosaved(), "");
}

TEST(RequestContext, IsBuiltOnceWithThePresetPartitionMounted)
{
    requestContext& first = getContext();
    EXPECT_EQ(&first, &getContext());
    EXPECT_EQ(::access("/mnt/fs", F_OK), 0);
}

} // namespace
