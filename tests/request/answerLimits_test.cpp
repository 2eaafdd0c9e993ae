// However a request repeats itself, its answer stays within the answer cap
// plus one command's answer: every answer element counts.
#include "requestFixture.h"

#include <string>

namespace {

// Tests that an answer stays bounded however often a request repeats its elements. One test
// compares each long request's answer length with a cap. The other checks that a group answers
// each of its bands once, carrying its final settings, in the order the bands first appear.
std::string repeated(const std::string& element, int times)
{
    std::string text;
    text.reserve(element.size() * size_t(times));
    for (int i = 0; i < times; ++i)
        text += element;
    return text;
}

std::string bands(int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += "<band idx=\"" + std::to_string(i % 6) + "\"><bias dB_r=\"0.5\"/></band>";
    return text;
}

TEST_F(RequestTest, AnswersStayWithinTheCapHoweverARequestRepeatsItself)
{
    const std::string manyBands = bands(60000);
    struct limitCase {
        const char* what;
        std::string request;
        size_t atMost;
    };
    // A single group or chan gets a fixed bound, because its repeated bands must not grow the
    // answer. Many containers get answerLimit plus room for the one command that may pass it.
    const limitCase cases[] = {
        {"one group with many bands", "<r><group idx=\"0\">" + manyBands + "</group></r>", 1500},
        {"one chan with many bands", "<r><chan idx=\"0\" quiet=\"1\">" + manyBands + "</chan></r>", 100},
        {"many groups with many bands",
         "<r>" + repeated("<group idx=\"1\">" + bands(12) + "</group>", 4000) + "</r>",
         requestContext::answerLimit + 1500},
        {"many chans with many bands", "<r>" + repeated("<chan idx=\"2\">" + bands(6) + "</chan>", 20000) + "</r>",
         requestContext::answerLimit + 400},
        {"many mimeGr", "<r>" + repeated("<mimeGr idx=\"3\"/>", 20000) + "</r>", requestContext::answerLimit + 400},
    };
    for (const limitCase& c : cases)
        EXPECT_LE(web(c.request).size(), c.atMost) << c.what;
}

TEST_F(RequestTest, GroupAnswersEachBandOnceWithItsFinalSettings)
{
    // Bands 4 and 1 each appear twice but are answered once, 4 first. Band 1's bias is set to 2
    // and then raised by 3, giving 5.00.
    EXPECT_EQ(web("<r><group idx=\"2\"><band idx=\"4\"/><band idx=\"1\"><bias dB=\"2\"/></band>"
                  "<band idx=\"4\"><atten dB=\"-6\"/></band><band idx=\"1\"><bias dB_r=\"3\"/></band></group></r>"),
              "<zel8d><group idx=\"2\" bgn=\"2\" end=\"2\">" + channelAnswer(2) +
                  "<zel learn=\"1\" dsp=\"1\" on=\"1\"/>"
                  "<band idx=\"4\"><activ>3024.00 4024.00</activ><power>2024.00 2024.00</power>"
                  "<atten dB=\"-6.00\"/></band>"
                  "<band idx=\"1\"><activ>3021.00 4021.00</activ><power>2021.00 2021.00</power>"
                  "<bias dB=\"5.00\"/></band>"
                  "</group></zel8d>");
}

}  // namespace
