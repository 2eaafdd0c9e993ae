// Which preset the settings came from, and whether they changed since, as
// the preset list reports it: over the real preset store on /mnt/fs.
#include "presets/preset.h"
#include "request/requestFixture.h"

#include <cstdio>
#include <string>

namespace {

class CurrentPresetTest : public RequestTest {
protected:
    CurrentPresetTest()
    {
        for (int n : {3, 4})
            std::remove(("/mnt/fs/P" + std::to_string(n)).c_str());
        context.presets = std::make_shared<preset>(context.channels);
    }
    // The opening tag of the list answer.
    std::string listHead()
    {
        const std::string out = web("<r><preset list=\"1\"/></r>");
        const size_t start = out.find("<preset");
        return out.substr(start, out.find('>', start) + 1 - start);
    }
};

TEST_F(CurrentPresetTest, FollowsRecallStoreChannelChangesAndDelete)
{
    EXPECT_EQ(listHead(), "<preset list=\"1\">") << "nothing recalled yet";

    web("<r><preset store=\"3\"/></r>");
    EXPECT_EQ(listHead(), "<preset list=\"1\" current=\"3\" modified=\"0\">");

    // A channel name and the meters change no setting.
    web("<r><chan idx=\"0\" quiet=\"1\"><name>Vox</name></chan><mimeCh/></r>");
    EXPECT_EQ(listHead(), "<preset list=\"1\" current=\"3\" modified=\"0\">");

    web("<r><chan idx=\"1\" quiet=\"1\"><bias dB=\"2\"/></chan></r>");
    EXPECT_EQ(listHead(), "<preset list=\"1\" current=\"3\" modified=\"1\">");
    // The front panel's changes count as well.
    web("<r><preset store=\"4\"/></r>");
    panel("<r><group idx=\"2\"><band idx=\"1\"><atten dB_r=\"-1\"/></band></group></r>");
    EXPECT_EQ(listHead(), "<preset list=\"1\" current=\"4\" modified=\"1\">");

    web("<r><preset recall=\"3\"/></r>");
    EXPECT_EQ(listHead(), "<preset list=\"1\" current=\"3\" modified=\"0\">");
    EXPECT_TRUE(context.settingsChanged) << "a recall still reaches the autosave";

    web("<r><preset delete=\"3\"/></r>");
    EXPECT_EQ(listHead(), "<preset list=\"1\">");
    std::remove("/mnt/fs/P4");
}

TEST_F(CurrentPresetTest, RecallOfAnEmptySlotIsRefusedAndChangesNothing)
{
    web("<r><preset store=\"4\"/></r>");
    context.settingsChanged = false;
    EXPECT_EQ(web("<r><preset recall=\"3\"/></r>"),
              "<zel8d><preset error=\"not recalled: no preset is stored in that slot\"/></zel8d>");
    EXPECT_EQ(listHead(), "<preset list=\"1\" current=\"4\" modified=\"0\">");
    EXPECT_FALSE(context.settingsChanged);
    std::remove("/mnt/fs/P4");
}

} // namespace
