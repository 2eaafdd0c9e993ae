// chan and group through webRequest and panelRequest: request -> exact answer.
#include "request/requestFixture.h"

namespace {

struct exchange {
    const char* request;
    std::string answer;
};


TEST_F(RequestTest, AnswersTheChannelCommandsAsTheTableSays)
{
    const std::string group0 = "<group idx=\"0\" bgn=\"0\" end=\"0\">" + channelAnswer(0) +
                               "<zel learn=\"1\" dsp=\"1\" on=\"1\"/></group>";
    const std::vector<exchange> table = {
        {"<r><chan idx=\"8\"/></r>", "<zel8d/>"},
        {"<r><group idx=\"8\"/><group idx=\"0\"/></r>", "<zel8d>" + group0 + "</zel8d>"},
        {"<r><chan idx=\"0\"/><chan idx=\"-1\"/><chan idx=\"1\"/></r>",
         "<zel8d><chan idx=\"0\" bgn=\"0\" end=\"0\">" + channelAnswer(0) + "</chan></zel8d>"},
        {"<r><chan idx=\"2\" quiet=\"1\"><zel on=\"0\"/></chan></r>",
         "<zel8d><chan><zel learn=\"1\" dsp=\"0\" on=\"0\"/></chan></zel8d>"},
        {"<r><chan idx=\"3\" quiet=\"true\"><bias dB=\"12.5\"/><atten dB=\"3\"/></chan></r>",
         "<zel8d><chan><bias dB=\"10.00\"/><atten dB=\"0.00\"/></chan></zel8d>"},
        {"<r><chan idx=\"4\" quiet=\"1\"><bias dB=\"-3.456789\"/></chan></r>",
         "<zel8d><chan><bias dB=\"-3.45\"/></chan></zel8d>"},
        // A relative change is clamped to 20 dB (the fake learner keeps any
        // value: -20 would be the change unclamped).
        {"<r><chan idx=\"5\" quiet=\"1\"><bias dB=\"10\" dB_r=\"-30\"/></chan></r>",
         "<zel8d><chan><bias dB=\"-10.00\"/></chan></zel8d>"},
        // The first node is the container: a declaration or comment has no commands.
        {"<?xml version=\"1.0\"?><r><chan idx=\"0\"/></r>", "<zel8d/>"},
        {"<!-- c --><r><chan idx=\"0\"/></r>", "<zel8d/>"},
        {"<r><unknown/><chan idx=\"6\" quiet=\"1\" colour=\"red\"/></r>", "<zel8d><chan/></zel8d>"},
    };
    for (const exchange& e : table)
        EXPECT_EQ(web(e.request), e.answer) << e.request;

    // Text after the first NUL is not part of the request.
    std::string withNul = "<r><chan idx=\"6\" quiet=\"1\"/></r>";
    withNul += '\0';
    withNul += "<broken";
    EXPECT_EQ(web(withNul), "<zel8d><chan/></zel8d>");
}

TEST_F(RequestTest, ValuesThatAreNotWellFormedCountAsAbsent)
{
    const std::vector<exchange> table = {
        // No idx: the element is skipped, the next one is handled.
        {"<r><chan><bias dB=\"5\"/></chan><chan idx=\"1\" quiet=\"1\"/></r>", "<zel8d><chan/></zel8d>"},
        {"<r><group/><mimeGr/></r>", "<zel8d/>"},
        // Decimal only: "0x3" reads as 0.
        {"<r><group idx=\"0x3\"/></r>",
         "<zel8d><group idx=\"0\" bgn=\"0\" end=\"0\">" + channelAnswer(0) +
             "<zel learn=\"1\" dsp=\"1\" on=\"1\"/></group></zel8d>"},
        // Saturated, not wrapped: far above the channels ends the chan commands.
        {"<r><chan idx=\"4294967296\"/></r>", "<zel8d/>"},
        // NaN and infinity leave the setting alone.
        {"<r><chan idx=\"0\" quiet=\"1\"><bias dB=\"nan\"/><atten dB=\"-inf\"/></chan></r>",
         "<zel8d><chan><bias dB=\"0.00\"/><atten dB=\"-20.00\"/></chan></zel8d>"},
        {"<r><chan idx=\"0\" quiet=\"1\" link=\"maybe\"><zel on=\"yes\"/></chan></r>",
         "<zel8d><chan><zel learn=\"1\" dsp=\"1\" on=\"1\"/></chan></zel8d>"},
    };
    for (const exchange& e : table)
        EXPECT_EQ(web(e.request), e.answer) << e.request;
    EXPECT_FALSE(context.settingsChanged);
    EXPECT_TRUE(log->empty()) << log->front();
}

TEST_F(RequestTest, ARequestThatIsNotXmlGetsNoAnswerOnEitherPath)
{
    for (const char* bad : {"", "<r>", "<r><chan idx=\"0\"></r>", "not xml"}) {
        EXPECT_EQ(web(bad, -1), "") << bad;
        EXPECT_EQ(panel(bad, -1), "") << bad;
    }
}

TEST_F(RequestTest, GroupAnswersTheBoundsBeforeALinkAndChanAfterIt)
{
    EXPECT_EQ(web("<r><group idx=\"2\" link=\"1\"/></r>"),
              "<zel8d><group idx=\"2\" bgn=\"2\" end=\"2\">" + channelAnswer(2) +
                  "<zel learn=\"1\" dsp=\"1\" on=\"1\"/></group></zel8d>");
    EXPECT_EQ(web("<r><chan idx=\"3\" link=\"true\"/></r>"),
              "<zel8d><chan idx=\"3\" bgn=\"2\" end=\"4\">" + channelAnswer(3) + "</chan></zel8d>");
    EXPECT_TRUE(context.settingsChanged);

    EXPECT_EQ(web("<r><group idx=\"3\"><name/><bias dB=\"2.5\"/></group></r>"),
              "<zel8d><group idx=\"3\" bgn=\"2\" end=\"4\">" + channelAnswer(3) +
                  "<name>Group 3-5</name><bias dB=\"2.50\"/><zel learn=\"1\" dsp=\"1\" on=\"1\"/></group></zel8d>");
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(learners[c]->bias, c >= 2 && c <= 4 ? 2.5 : 0.0) << c;

    // Linking the last channel changes nothing but still counts as a change.
    context.settingsChanged = false;
    EXPECT_EQ(web("<r><chan idx=\"7\" quiet=\"1\" link=\"1\"/></r>"), "<zel8d><chan/></zel8d>");
    EXPECT_TRUE(context.settingsChanged);
    EXPECT_EQ(web("<r><chan idx=\"4\" link=\"0\"/></r>"),
              "<zel8d><chan idx=\"4\" bgn=\"2\" end=\"4\">" + channelAnswer(4) + "</chan></zel8d>");
}

TEST_F(RequestTest, GroupBandsAnswerTheirReadingsAndTakeRelativeChanges)
{
    // The change is clamped to 20 dB: unclamped, the fake learner would keep -15.
    learners[1]->bandBias[2] = 10;
    EXPECT_EQ(web("<r><group idx=\"1\"><band idx=\"2\"><bias dB_r=\"-25\"/><atten dB=\"-3\"/></band>"
                  "<band><bias dB=\"1\"/></band><band idx=\"0\"/><band idx=\"6\"><bias dB=\"1\"/></band>"
                  "<band idx=\"1\"><bias dB=\"1\"/></band></group></r>"),
              "<zel8d><group idx=\"1\" bgn=\"1\" end=\"1\">" + channelAnswer(1) +
                  "<zel learn=\"1\" dsp=\"1\" on=\"1\"/>"
                  "<band idx=\"2\"><activ>3012.00 4012.00</activ><power>2012.00 2012.00</power>"
                  "<bias dB=\"-10.00\"/><atten dB=\"-3.00\"/></band>"
                  "<band idx=\"0\"><activ>3010.00 4010.00</activ><power>2010.00 2010.00</power></band>"
                  "</group></zel8d>");
    EXPECT_EQ(learners[1]->bandBias[1], 0.0) << "bands after idx 6 are not handled";

    // In chan, bands change settings and answer nothing; dB_r is not read there.
    EXPECT_EQ(web("<r><chan idx=\"0\" quiet=\"1\"><band idx=\"5\"><bias dB=\"-12\" dB_r=\"3\"/>"
                  "<atten dB=\"-30\"/></band></chan></r>"),
              "<zel8d><chan/></zel8d>");
    EXPECT_EQ(learners[0]->bandBias[5], -10.0);
    EXPECT_EQ(learners[0]->bandAtten[5], -20.0);
}

TEST_F(RequestTest, RenamingOverTheWebSocketIsPendingUntilThePanelAsksForAName)
{
    EXPECT_EQ(web("<r><chan idx=\"4\" quiet=\"1\"><name>Vocals &amp; co</name></chan></r>"),
              "<zel8d><chan><name>Vocals &amp; co</name></chan></zel8d>");
    EXPECT_TRUE(context.namesChanged);
    EXPECT_EQ(panel("<r><chan idx=\"4\" quiet=\"1\"><name/></chan></r>"),
              "<zel8d><chan><name>Vocals &amp; co</name></chan></zel8d>");
    EXPECT_FALSE(context.namesChanged);
    // A name of 17 characters is refused; the panel's rename raises no flag.
    EXPECT_EQ(panel("<r><chan idx=\"4\" quiet=\"1\"><name>12345678901234567</name></chan></r>"),
              "<zel8d><chan><name>Vocals &amp; co</name></chan></zel8d>");
    EXPECT_FALSE(context.namesChanged);
    EXPECT_EQ(web("<r><group idx=\"5\"><name>Drums</name></group></r>").find("<name>Drums</name>") !=
                  std::string::npos,
              true);
    EXPECT_TRUE(context.namesChanged) << "a group rename over the WebSocket is pushed as one through chan";
}

} // namespace
