// Names from outside: channel, group and preset names from requests, preset
// files and uploaded archives. A name that is not at most 16 bytes of valid
// UTF-8 made of printable characters never reaches an answer: a request's is
// refused (the old name stays), a file's loads as the empty name; every
// answer stays UTF-8 XML.
#include "presets/archiveBuilder.h"
#include "presets/preset.h"
#include "request/requestFixture.h"

#include <tinyxml2.h>

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct nameCase {
    const char* what;
    // Character references in the text are resolved by the request's XML parser, so the name check
    // sees the code point they stand for.
    std::string text;  // as it stands between the tags of an XML document
};

// Each entry breaks the rule in a different way; the last two are over 16 bytes, one in single
// bytes and one in two-byte characters (18 bytes).
const nameCase badNames[] = {
    {"lone surrogate", "A\xED\xA0\x80"},
    {"surrogate reference", "A&#xD800;"},
    {"byte that starts nothing", "A\xFF"},
    {"cut sequence", "A\xC3"},
    {"overlong slash", "A\xC0\xAF"},
    {"control character", "A\x01"},
    {"control reference", "A&#1;"},
    {"tab", "A\tB"},
    {"line feed", "A\nB"},
    {"delete", "A\x7F"},
    {"C1 control", "A\xC2\x85"},
    {"non-character", "A\xEF\xBF\xBF"},
    {"17 bytes", "12345678901234567"},
    {"9 two-byte characters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
};

// 16 bytes: five euro signs and an ampersand.
const std::string longestGoodName = "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC&amp;";
// The same name as the parser returns it, with the entity resolved: the limit of 16 bytes applies
// to this text, not to the escaped form.
const std::string longestGoodText = "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC&";

// Checked without the code under test: glibc's decoder, the control bytes,
// and tinyxml2's parser.
void expectUtf8Xml(const std::string& answer, const char* what)
{
    // A UTF-8 to UTF-8 conversion returns -1 on any invalid sequence, so it serves as a validator;
    // the output buffer is sized so that it never runs short.
    iconv_t cd = iconv_open("UTF-8", "UTF-8");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = answer;
    std::string out(answer.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size();
    size_t outLeft = out.size();
    const size_t converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    EXPECT_NE(converted, static_cast<size_t>(-1)) << what << ": not UTF-8: " << answer;
    // Rejects C0 controls (tab and line feed among them), DEL, and C1 controls, which UTF-8
    // encodes as 0xC2 followed by a byte below 0xA0.
    for (size_t i = 0; i < answer.size(); ++i) {
        const auto byte = static_cast<unsigned char>(answer[i]);
        EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << what << ": control byte " << int(byte);
        EXPECT_FALSE(byte == 0xC2 && i + 1 < answer.size() && static_cast<unsigned char>(answer[i + 1]) < 0xA0)
            << what << ": C1 control";
    }
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(answer.c_str(), answer.size()), tinyxml2::XML_SUCCESS) << what << ": " << answer;
}

std::string presetFile(unsigned n, const std::string& name)
{
    // The layout of a stored preset file; writeFile and the archive entries append a NUL byte
    // after it.
    return "<zel8d><preset><name idx=\"" + std::to_string(n) + "\">" + name + "</name></preset></zel8d>";
}

class NameTest : public RequestTest {
protected:
    void SetUp() override
    {
        // The fixture empties /mnt/fs, so it runs only where that environment variable is set.
        if (!std::getenv("ZEL_SANDBOX_STATE"))
            GTEST_SKIP() << "writes /mnt/fs: runs inside zel-sandbox only";
        std::filesystem::create_directories("/mnt/fs");
        // The store is emptied before the preset object is built, so it loads no slot left by an
        // earlier test.
        for (const auto& entry : std::filesystem::directory_iterator("/mnt/fs"))
            std::filesystem::remove_all(entry.path());
        context.presets = std::make_shared<preset>(context.channels);
    }
    // Returns "" for a name element with no text and "(not listed)" when no element has that idx,
    // so an emptied name and a missing slot can be told apart.
    std::string listed(unsigned n)
    {
        const std::string answer = web("<r><preset list=\"1\"/></r>");
        expectUtf8Xml(answer, "list");
        tinyxml2::XMLDocument doc;
        doc.Parse(answer.c_str());
        const tinyxml2::XMLElement* list = doc.RootElement()->FirstChildElement("preset");
        for (const tinyxml2::XMLElement* e = list->FirstChildElement("name"); e; e = e->NextSiblingElement("name"))
            if (e->UnsignedAttribute("idx") == n)
                return e->GetText() ? e->GetText() : "";
        return "(not listed)";
    }
    void writeFile(unsigned n, const std::string& name)
    {
        std::ofstream("/mnt/fs/P" + std::to_string(n), std::ios::binary) << presetFile(n, name) << '\0';
    }
};

TEST_F(NameTest, ARequestsBadNameIsRefusedOnEveryPath)
{
    // A stored name that a refused rename must leave in place.
    web("<r><preset store=\"3\"><name idx=\"3\">Kept</name></preset></r>");
    for (const nameCase& c : badNames) {
        const std::string chan = web("<r><chan idx=\"0\" quiet=\"1\"><name>" + c.text + "</name></chan></r>");
        expectUtf8Xml(chan, c.what);
        // The refused name leaves the default name, numbered from 1: channel idx 0 answers as
        // Channel 1.
        EXPECT_EQ(chan, "<zel8d><chan><name>Channel 1</name></chan></zel8d>") << c.what;

        const std::string fromPanel = panel("<r><chan idx=\"1\" quiet=\"1\"><name>" + c.text + "</name></chan></r>");
        expectUtf8Xml(fromPanel, c.what);
        EXPECT_NE(fromPanel.find("<name>Channel 2</name>"), std::string::npos) << c.what;

        const std::string group = web("<r><group idx=\"2\"><name>" + c.text + "</name></group></r>");
        expectUtf8Xml(group, c.what);
        EXPECT_NE(group.find("<name>Channel 3</name>"), std::string::npos) << c.what;

        expectUtf8Xml(web("<r><preset><name idx=\"3\">" + c.text + "</name></preset></r>"), c.what);
        EXPECT_EQ(listed(3), "Kept") << c.what;
        // What reaches the panel after a rename attempt in the browser.
        expectUtf8Xml(panel("<r/>"), c.what);
    }

    // A good name is echoed in its escaped form, with &amp;.
    EXPECT_EQ(web("<r><chan idx=\"0\" quiet=\"1\"><name>" + longestGoodName + "</name></chan></r>"),
              "<zel8d><chan><name>" + longestGoodName + "</name></chan></zel8d>");
    web("<r><preset><name idx=\"3\">" + longestGoodName + "</name></preset></r>");
    EXPECT_EQ(listed(3), longestGoodText);
}

TEST_F(NameTest, AFileOrUploadWithABadNameLoadsWithTheNameEmptied)
{
    for (const nameCase& c : badNames) {
        // An upload replaced the whole set last time round.
        writeFile(1, "Good");
        writeFile(4, c.text);
        // A new preset object reads the files again; only slot 4's name is emptied, and slot 1
        // keeps its name.
        context.presets = std::make_shared<preset>(context.channels);
        EXPECT_EQ(listed(4), "") << c.what;
        EXPECT_EQ(listed(1), "Good") << c.what;

        // A two-entry archive: the bad name in P5 must not cost P6 its name.
        const std::string archive = tarGz({{"P5", presetFile(5, c.text) + std::string(1, '\0')},
                                           {"P6", presetFile(6, "Also good") + std::string(1, '\0')}});
        expectUtf8Xml(web("<r><preset><uploaddump>" + dataUrl(archive) + "</uploaddump></preset></r>"), c.what);
        EXPECT_EQ(listed(5), "") << c.what;
        EXPECT_EQ(listed(6), "Also good") << c.what;
        // Stored again, the slot gets the default name.
        web("<r><preset store=\"5\"/></r>");
        EXPECT_EQ(listed(5), "Preset 5") << c.what;
    }
    // The file holds the escaped form; loaded, it reads as the 16-byte text.
    writeFile(4, longestGoodName);
    context.presets = std::make_shared<preset>(context.channels);
    EXPECT_EQ(listed(4), longestGoodText);
}

}  // namespace
