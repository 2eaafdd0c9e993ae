// mimeCh and mimeGr: the packed blocks, their base64 text and the caps on
// the answer's size.
#include "request/requestFixture.h"

#include <openssl/evp.h>

#include <cstring>

namespace {

// The text between <tag ...> and </tag>, starting the search at `from`.
std::string elementText(const std::string& answer, const std::string& tag, size_t from = 0)
{
    // Starts just past the '>' of the first opening tag at or after `from` and stops at the next
    // closing tag, so with repeated elements `from` picks which one is read.
    size_t open = answer.find("<" + tag, from);
    size_t start = answer.find('>', open) + 1;
    return answer.substr(start, answer.find("</" + tag + ">", start) - start);
}

std::vector<uint8_t> decode(const std::string& text)
{
    // EVP_DecodeBlock writes three bytes for every four characters, padding included: 264
    // characters give 198 bytes, and dropping the two padding bytes leaves 196.
    std::vector<uint8_t> bytes(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    // EVP_DecodeBlock returns -1 on text that is not base64.
    EXPECT_GT(n, 0);
    // The "==" padding decodes as two zero bytes that are not in the block.
    bytes.resize(static_cast<size_t>(n) - 2);
    return bytes;
}

float floatAt(const std::vector<uint8_t>& block, size_t offset)
{
    // Little-endian assembly; the top byte is widened to uint32_t first so the shift by 24 does
    // not go into an int's sign bit, and memcpy reinterprets the bits as a float.
    uint32_t bits = block[offset] | block[offset + 1] << 8 | block[offset + 2] << 16 |
                    static_cast<uint32_t>(block[offset + 3]) << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

TEST_F(RequestTest, MimeChPacksEveryChannelWithItsSwitchesAndLinks)
{
    // Links channels 2 and 3 and switches channel 6 off and out of learning, with a bias of -3.5
    // dB.
    web("<r><chan idx=\"2\" link=\"1\"/><chan idx=\"3\" link=\"1\"/><chan idx=\"6\" quiet=\"1\">"
        "<zel on=\"0\" learn=\"0\"/><bias dB=\"-3.5\"/></chan></r>");
    // The unknown attribute does not keep mimeCh from answering.
    std::string text = elementText(web("<r><mimeCh foo=\"1\"/></r>"), "mimeCh");
    // 264 characters are 66 groups of four, so 198 bytes less 2 of padding: 4 header bytes plus 8
    // channels of 24 bytes.
    ASSERT_EQ(text.size(), 264u);
    EXPECT_EQ(text.substr(262), "==");

    std::vector<uint8_t> block = decode(text);
    ASSERT_EQ(block.size(), 196u);
    // One bit per channel: 0xff without bit 6 (0x40) is 0xbf.
    EXPECT_EQ(block[0], 0xbf) << "channel 6 off";
    EXPECT_EQ(block[1], 0xbf) << "channel 6 not learning";
    EXPECT_EQ(block[2], 0x0c) << "2-3 and 3-4 linked";
    EXPECT_EQ(block[3], 0);
    for (size_t c = 0; c < 8; ++c) {
        // Six floats per channel; after the bias and -20 come the fixture's readings, activity 300
        // + c and 400 + c, noise 200 + c, peak 100 + c.
        const size_t at = 4 + 24 * c;
        EXPECT_EQ(floatAt(block, at), c == 6 ? -3.5f : 0.0f) << c;
        EXPECT_EQ(floatAt(block, at + 4), -20.0f) << c;
        EXPECT_EQ(floatAt(block, at + 8), 300.0f + c) << c;
        EXPECT_EQ(floatAt(block, at + 12), 400.0f + c) << c;
        EXPECT_EQ(floatAt(block, at + 16), 200.0f + c) << c;
        EXPECT_EQ(floatAt(block, at + 20), 100.0f + c) << c;
    }

    // Unlinking and switching back on clears the bits again.
    web("<r><chan idx=\"2\" link=\"0\"/><chan idx=\"3\" link=\"0\"><zel on=\"1\"/></chan>"
        "<chan idx=\"6\"><zel on=\"1\" learn=\"1\"/></chan></r>");
    block = decode(elementText(web("<r><mimeCh/></r>"), "mimeCh"));
    EXPECT_EQ(block[0], 0xff);
    EXPECT_EQ(block[1], 0xff);
    EXPECT_EQ(block[2], 0x00);
}

TEST_F(RequestTest, MimeGrPacksOneChannelsBandsForEachElement)
{
    learners[7]->bandBias[3] = 4.25;
    // The indices 9 and -4 answer as 7 and 0: an out-of-range index is brought to the nearest
    // channel.
    std::string answer = web("<r><chan idx=\"2\" quiet=\"1\"><zel on=\"0\"/></chan><mimeGr idx=\"9\"/>"
                             "<mimeGr idx=\"-4\"/></r>");
    const std::string head = "<zel8d><chan><zel learn=\"1\" dsp=\"0\" on=\"0\"/></chan><mimeGr idx=\"7\">";
    ASSERT_EQ(answer.compare(0, head.size(), head), 0) << answer;
    EXPECT_NE(answer.find("</mimeGr><mimeGr idx=\"0\">"), std::string::npos);

    std::string text = elementText(answer, "mimeGr");
    // 200 characters give 150 bytes, less 2 of padding: one leading float plus 6 bands of 24
    // bytes.
    ASSERT_EQ(text.size(), 200u);
    EXPECT_EQ(text.substr(198), "==");
    std::vector<uint8_t> block = decode(text);
    ASSERT_EQ(block.size(), 148u);
    EXPECT_EQ(floatAt(block, 0), 0.0f);
    for (size_t b = 0; b < 6; ++b) {
        const size_t at = 4 + 24 * b;
        EXPECT_EQ(floatAt(block, at), b == 3 ? 4.25f : 0.0f) << b;
        EXPECT_EQ(floatAt(block, at + 4), -20.0f) << b;
        // Band readings are 1000 + 10c + b scaled up: channel 7, band 0 reads 3070.
        EXPECT_EQ(floatAt(block, at + 8), 3070.0f + b) << b;
        EXPECT_EQ(floatAt(block, at + 12), 4070.0f + b) << b;
        EXPECT_EQ(floatAt(block, at + 16), 2070.0f + b) << b;
        EXPECT_EQ(floatAt(block, at + 20), 1070.0f + b) << b;
    }
    // The second element, for channel 0, packs to the same length.
    EXPECT_EQ(elementText(answer, "mimeGr", answer.find("<mimeGr idx=\"0\">")).size(), 200u);
}

std::string repeated(const std::string& element, int times)
{
    std::string request = "<r>";
    for (int i = 0; i < times; ++i)
        request += element;
    return request + "</r>";
}

TEST_F(RequestTest, APanelAnswerMustFitOneFrame)
{
    // Each answer is 225 bytes, the root 15: 16 fit in 3677 bytes, 17 do not.
    EXPECT_EQ(panel(repeated("<mimeGr idx=\"0\"/>", 16)).size(), 3615u);
    // A panel answer too big for its frame comes back empty, while the web path has no such cap:
    // 17 × 225 + 15 = 3840.
    EXPECT_EQ(panel(repeated("<mimeGr idx=\"0\"/>", 17)), "");
    EXPECT_EQ(web(repeated("<mimeGr idx=\"0\"/>", 17)).size(), 3840u);
}

TEST_F(RequestTest, RepeatedCommandsStopOnceTheAnswerPassesOneMebibyte)
{
    for (const char* element : {"<mimeGr idx=\"0\"/>", "<chan idx=\"0\"/>", "<group idx=\"0\"/>"}) {
        std::string answer = web(repeated(element, 20000));
        // The element that crosses the limit is still answered, so the answer ends above
        // answerLimit by less than one element's answer.
        EXPECT_GT(answer.size(), requestContext::answerLimit) << element;
        EXPECT_LT(answer.size(), requestContext::answerLimit + 400) << element;
    }
}

} // namespace
