// The update service's status lines on their way to the front panel: a line
// too long for any frame is cut to fit and the lines after it follow, so the
// last one (safe to switch off) always arrives.
#include "request/requestFixture.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const statusPath = "/home/root/updateStatus";

class PanelStatusTest : public RequestTest {
protected:
    void SetUp() override
    {
        if (!std::getenv("ZEL_SANDBOX_STATE"))
            GTEST_SKIP() << "writes /home/root: runs inside zel-sandbox only";
    }
    void TearDown() override { std::remove(statusPath); }

    // The status lines of the panel's answers until `last` arrives, at most
    // `requests` of them; every answer must be sent and parse.
    std::vector<std::string> linesUntil(const std::string& last, int requests)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < requests; ++i) {
            const std::string answer = panel("<r/>");
            EXPECT_FALSE(answer.empty()) << "request " << i << " got no frame";
            EXPECT_LE(answer.size() + requestContext::panelHeaderSize, requestContext::panelFrameLimit);
            tinyxml2::XMLDocument doc;
            EXPECT_EQ(doc.Parse(answer.c_str()), tinyxml2::XML_SUCCESS) << answer;
            const tinyxml2::XMLElement* root = doc.RootElement();
            for (const tinyxml2::XMLElement* e = root ? root->FirstChildElement("updateStatus") : nullptr; e;
                 e = e->NextSiblingElement("updateStatus"))
                lines.push_back(e->GetText());
            if (!lines.empty() && lines.back() == last)
                return lines;
        }
        ADD_FAILURE() << last << " never arrived";
        return lines;
    }
};

TEST_F(PanelStatusTest, ALineTooLongForAnyFrameIsCutAndTheNextLinesFollow)
{
    const struct {
        const char* what;
        std::string line;
        size_t kept;  // bytes of the line before the marker
    } cases[] = {
        // An answer of its own holds 3662 bytes of status line: the element's
        // tags take 29, the marker 3.
        {"plain text", std::string(5000, 'x'), 3630},
        {"escaped characters", std::string(2000, '<'), 907},
        {"two-byte characters", [] {
             std::string s;
             for (int i = 0; i < 2000; ++i)
                 s += "\xC3\xA9";
             return s;
         }(), 3630},
    };
    for (const auto& c : cases) {
        { std::ofstream(statusPath) << "Installing<br/>" << c.line << "<br/>Safe to switch off<br/>\n"; }
        const std::vector<std::string> lines = linesUntil("Safe to switch off", 3);
        ASSERT_EQ(lines.size(), 3u) << c.what;
        EXPECT_EQ(lines[0], "Installing");
        EXPECT_TRUE(lines[1] == c.line.substr(0, c.kept) + "...") << c.what << ": " << lines[1].size() << " bytes";
        std::remove(statusPath);
        panel("<r/>");
    }
}

TEST_F(PanelStatusTest, ALineLongerThanTheReadWindowArrivesInCutPieces)
{
    { std::ofstream(statusPath) << std::string(20000, 'y') << "<br/>Safe to switch off<br/>\n"; }
    const std::vector<std::string> lines = linesUntil("Safe to switch off", 10);
    // The window's 8192 bytes are cut, the last 3616 fit.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0] == std::string(3630, 'y') + "...");
    EXPECT_TRUE(lines[1] == std::string(3630, 'y') + "...");
    EXPECT_TRUE(lines[2] == std::string(3616, 'y'));
}

}  // namespace
