// The preset file's pieces that need no flash: learned-data numbers, dB
// attributes, and which documents can be interpreted.
#include "learn/statistics.h"
#include "presetFixture.h"
#include "presets/presetFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// learnedRecords records spanning large, fractional, tiny and near-zero magnitudes, so the text
// format must keep full precision.
std::vector<LearnedStats> pattern()
{
    std::vector<LearnedStats> data(learnedRecords);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const float x = static_cast<float>(i);
        // The noise-only band's signal sums are tiny: "%f" printed them as 0.
        data[i] = {-3.25f * x - 0.1f, 1.0f / (x + 3.0f), 1e-9f * x - 2e-12f, 7e-38f * x};
    }
    // The smallest denormal, negative zero and the largest float each need exact round-tripping
    // that short fixed-point text would lose.
    data[5].dSignal = std::numeric_limits<float>::denorm_min();
    data[6].n1Signal = -0.0f;
    data[7].n1Noise = std::numeric_limits<float>::max();
    return data;
}

// Each number is followed by its terminator: repeat("1.0", 3) gives "1.0;1.0;1.0;".
std::string repeat(const std::string& number, std::size_t times)
{
    std::string s;
    for (std::size_t i = 0; i < times; ++i)
        s += number + ";";
    return s;
}

}  // namespace

TEST(presetFormat, learnedDataRoundTripsEveryFloatBitForBit)
{
    const std::vector<LearnedStats> data = pattern();
    const std::string text = formatLearnedData(data);
    // 160 terminators, four numbers per record, so these checks expect 40 records, with a
    // terminator after the last number too.
    EXPECT_EQ(std::count(text.begin(), text.end(), ';'), 160);
    EXPECT_EQ(text.back(), ';');

    std::vector<LearnedStats> back;
    ASSERT_TRUE(parseLearnedData(text.c_str(), back));
    ASSERT_EQ(back.size(), data.size());
    // memcmp compares bits, so -0.0 read back as 0.0 would fail here where == would pass.
    EXPECT_EQ(std::memcmp(back.data(), data.data(), data.size() * sizeof(LearnedStats)), 0);
}

TEST(presetFormat, learnedDataOfOldFilesWithSixDecimalsIsRead)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "-12.345678;0.500000;0.000000;-0.000000;";
    std::vector<LearnedStats> back;
    ASSERT_TRUE(parseLearnedData(text.c_str(), back));
    // Exact equality with the float literal requires the parser to round each text value to the
    // nearest float.
    EXPECT_EQ(back[39].n1Noise, -12.345678f);
    EXPECT_EQ(back[39].dNoise, 0.5f);
    EXPECT_EQ(back[0].n1Signal, 0.0f);
}

TEST(presetFormat, brokenLearnedDataIsRefused)
{
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"159 numbers", repeat("1.0", 159)},
        {"last terminator missing", repeat("1.0", 159) + "1.0"},
        {"an empty number", repeat("1.0", 80) + ";" + repeat("1.0", 79)},
        {"a word", repeat("1.0", 80) + "one;" + repeat("1.0", 79)},
        {"trailing letters on a number", repeat("1.0", 80) + "1.0x;" + repeat("1.0", 79)},
        {"space before a number", repeat("1.0", 80) + " 1.0;" + repeat("1.0", 79)},
        {"NaN", repeat("1.0", 80) + "nan;" + repeat("1.0", 79)},
        {"infinity", repeat("1.0", 3) + "-inf;" + repeat("1.0", 156)},
        {"beyond float range", repeat("1.0", 3) + "1e39;" + repeat("1.0", 156)},
        {"comma separators", repeat("1.0", 80) + "1.0," + repeat("1.0", 79)},
    };
    // Each malformed text must be refused, whether the fault is in the count, the separators or a
    // single number's value.
    for (const auto& c : cases) {
        std::vector<LearnedStats> back;
        EXPECT_FALSE(parseLearnedData(c.text.c_str(), back)) << c.what;
    }
    std::vector<LearnedStats> back;
    // Anything after the 160th terminator is ignored.
    EXPECT_TRUE(parseLearnedData((repeat("2.5", 160) + " trailing").c_str(), back)) << "text after the 160th";
}

TEST(presetFormat, decibelsArePrintedWithSixDecimalsAndMustBeFinite)
{
    // Always six decimals: 5/6 rounds to 0.833333.
    EXPECT_EQ(formatDecibels(-10.0), "-10.000000");
    EXPECT_EQ(formatDecibels(5.0 / 6.0), "0.833333");

    tinyxml2::XMLDocument doc;
    const struct {
        const char* xml;
        bool valid;
        double value;
    } cases[] = {{"<bias dB=\"-3.5\"/>", true, -3.5},   {"<bias dB=\"12\"/>", true, 12.0},
                 {"<bias dB=\"nan\"/>", false, 0.0},    {"<bias dB=\"-inf\"/>", false, 0.0},
                 {"<bias dB=\"1e999\"/>", false, 0.0},  {"<bias dB=\"loud\"/>", false, 0.0},
                 {"<bias/>", false, 0.0}};
    // readDecibels succeeds only for a dB attribute that parses to a finite number; a missing
    // attribute also fails.
    for (const auto& c : cases) {
        ASSERT_EQ(doc.Parse(c.xml), tinyxml2::XML_SUCCESS) << c.xml;
        double dB = 0.0;
        EXPECT_EQ(readDecibels(doc.FirstChildElement(), dB), c.valid) << c.xml;
        if (c.valid) {
            // dB is compared only for valid cases, since a refused read may leave it unchanged.
            EXPECT_EQ(dB, c.value) << c.xml;
        }
    }
}

TEST(presetFormat, onlyADocumentThatStartsWithItsRootElementIsInterpreted)
{
    const struct {
        const char* what;
        std::string text;
        const char* name;  // null: not interpreted
    } cases[] = {
        {"plain", "<zel8d><preset><name idx=\"1\">Stage left</name></preset></zel8d>", "Stage left"},
        {"root of another name", "<x><preset><name>Any root</name></preset></x>", "Any root"},
        {"cut at the NUL", std::string("<a><preset><name>Cut</name></preset></a>\0garbage<", 49), "Cut"},
        {"entities and spaces", "<a><preset><name> A&amp;B </name></preset></a>", " A&B "},
        {"declaration first", "<?xml version=\"1.0\"?><a><preset><name>D</name></preset></a>", nullptr},
        {"comment first", "<!-- c --><a><preset><name>C</name></preset></a>", nullptr},
        {"unparsable", "<a><preset><name>U</name></preset>", nullptr},
        {"empty", "", nullptr},
    };
    // parsePreset yields a root only when the document starts with its element; presetName gives
    // "" for a null root.
    for (const auto& c : cases) {
        tinyxml2::XMLDocument doc;
        const tinyxml2::XMLElement* root = parsePreset(doc, c.text);
        EXPECT_EQ(root != nullptr, c.name != nullptr) << c.what;
        EXPECT_EQ(presetName(root), c.name ? c.name : "") << c.what;
    }
    tinyxml2::XMLDocument doc;
    // An empty or missing name element also gives the empty name.
    EXPECT_EQ(presetName(parsePreset(doc, "<a><preset><name/></preset></a>")), "");
    EXPECT_EQ(presetName(parsePreset(doc, "<a><preset/></a>")), "");
}

TEST(presetFormat, printedDocumentIsCompactWithOneTrailingNul)
{
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse("<a>\n  <b x=\"1\"/>\n</a>"), tinyxml2::XML_SUCCESS);
    doc.FirstChildElement()->DeleteChildren();
    doc.FirstChildElement()->InsertNewChildElement("b")->SetAttribute("x", 1);
    // The printed text has no whitespace between elements and one NUL at the end: 17 characters of
    // markup plus the NUL make 18.
    EXPECT_EQ(printPreset(doc), std::string("<a><b x=\"1\"/></a>\0", 18));
}

// Learned data of 1e30 recalled with learning off drove every scale and
// reading of the channel to NaN, and autosave wrote it back: data the learner
// could not have produced restarts learning for that channel only.
TEST(presetFormat, learnedDataOutOfRangeRestartsLearningForItsChannel)
{
    // Two channels suffice: one gets bad data, the other good.
    presetChannels ch(2);
    // Carries out the restart that switching learning on requested.
    for (auto& learner : ch.learners)
        learner->update();
    // Each group has linking and learning off, so the internalData text is parsed rather than
    // skipped.
    const auto group = [](unsigned idx, const std::string& data) {
        return "<group idx=\"" + std::to_string(idx) + "\" link=\"false\"><zel learn=\"false\" on=\"true\"/>" +
               "<internalData>" + data + "</internalData></group>";
    };
    // repeat adds a terminator after each four-number chunk: good is 40 records; bad is 20 good
    // records, record 20 as four 1e30 values, then 19 good ones.
    const std::string good = repeat("-4;0.5;-1;0.4", 40);
    const std::string bad = repeat("-4;0.5;-1;0.4", 20) + repeat("1e30", 4) + repeat("-4;0.5;-1;0.4", 19);
    tinyxml2::XMLDocument doc;
    // Channel 0 gets the out-of-range data, channel 1 the good data.
    applyPreset(parsePreset(doc, "<zel8d>" + group(0, bad) + group(1, good) + "</zel8d>"), ch.channels);
    for (auto& learner : ch.learners)
        learner->update();

    const LearnedStats initial = initialStats(designCopy());
    const std::vector<LearnedStats> restarted = ch.channels[0]->getLearnedData();
    // Record 20 of channel 0 must now equal the initial statistics of the design, not the file's
    // values.
    EXPECT_EQ(restarted[20].n1Noise, initial.n1Noise);
    EXPECT_EQ(restarted[20].dSignal, initial.dSignal);
    EXPECT_EQ(ch.channels[1]->getLearnedData()[20].dNoise, 0.5f) << "the other channel keeps its data";
    // Scales and weights of every band in both processes must stay finite after the update.
    for (auto& process : ch.processes)
        for (unsigned b = 0; b < testBands; ++b)
            EXPECT_TRUE(std::isfinite(process->getScale(b)) && std::isfinite(process->getWeight(b))) << b;
    EXPECT_TRUE(std::isfinite(ch.channels[0]->getNoiseLevel()));
}
