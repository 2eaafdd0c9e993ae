// The preset store on the sandbox's /mnt/fs: file bytes, store and recall,
// the recall's early exits, names, boot modes and autosave timing.
#include "learn/statistics.h"
#include "presets/presetFile.h"
#include "presets/presetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// Learned data distinct per channel c and offset: S1 uses 0.5, S0 uses 100, the golden file 0. For
// c=2, i=0, offset 0.5: x=0.5, so the first value is -0.25-2=-2.25 and the second 1.025.
std::vector<LearnedStats> learnedPattern(unsigned c, float offset)
{
    std::vector<LearnedStats> data(learnedRecords);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const float x = static_cast<float>(i) + offset;
        // Within what a learner produces: noise means of 0 to -10 nepers.
        data[i] = {-0.5f * x - static_cast<float>(c), 0.05f * x + 1.0f, 3.0e-9f * x, 1.0e-7f / (x + 1.0f)};
    }
    return data;
}

bool sameData(const std::vector<LearnedStats>& a, const std::vector<LearnedStats>& b)
{
    // Bitwise equality, so a change to the sign of zero or to the last bit counts as different.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(LearnedStats)) == 0;
}

// State S1: every channel different, none linked, learning off (so the
// learned data is stored and loaded).
bool s1On(unsigned c)
{
    // Channels 0, 3 and 6 are off in S1.
    return c % 3 != 0;
}
// s1Bias(2, 1) = 0.5*3 - 1 = 0.5 dB.
double s1Bias(unsigned c, int b)
{
    return 0.5 * (c + 1) - b;
}
double s1Atten(unsigned c, int b)
{
    // s1Atten(2, 1) = -3 dB.
    return -static_cast<double>(c + b);
}

// Sets all six bands of every channel, with learning switched off before the learned data is
// written.
void setS1(presetChannels& ch)
{
    for (unsigned c = 0; c < ch.channels.size(); ++c) {
        channelParams& p = *ch.channels[c];
        p.setOn(s1On(c));
        p.setLearn(false);
        for (int b = 0; b < 6; ++b) {
            p.setBandBias(b, s1Bias(c, b));
            p.setBandAtten(b, s1Atten(c, b));
        }
        p.setLearnedData(learnedPattern(c, 0.5f));
    }
}

// State S0: the factory settings, with learned data of its own and no
// restart pending.
void setS0(preset& store, presetChannels& ch)
{
    // After the reset, update carries out any learning restart it requested, so the offset-100
    // data written next is not replaced by initial statistics.
    store.resetToDefaults();
    for (unsigned c = 0; c < ch.channels.size(); ++c) {
        ch.learners[c]->update();
        ch.channels[c]->setLearnedData(learnedPattern(c, 100.0f));
    }
}

// Parses text, applies edit to the root and prints the document again in the store's compact form
// with its trailing NUL.
std::string edited(const std::string& text, const std::function<void(tinyxml2::XMLElement*)>& edit)
{
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = parsePreset(doc, text);
    edit(root);
    return printPreset(doc);
}

// Returns the child named name at 0-based position n, so nth(root, "group", 0) is the first group.
tinyxml2::XMLElement* nth(tinyxml2::XMLElement* parent, const char* name, int n)
{
    tinyxml2::XMLElement* e = parent->FirstChildElement(name);
    while (n-- > 0)
        e = e->NextSiblingElement(name);
    return e;
}

// The store's file for state `name`, the way the store wrote it.
std::string fileFor(unsigned n, const std::string& name, presetChannels& ch)
{
    // The bytes expected for slot n with this name, computed from the channels' current state, so
    // a state can be compared with what a store wrote.
    return presetText(n, name, ch.channels);
}

}  // namespace

// Store output must match the golden file byte for byte, with settings, links and learned data
// spread across channels.
TEST_F(presetStoreTest, storeWritesTheKnownBytes)
{
    presetChannels ch;
    preset store(ch.channels);
    channelParams& c0 = *ch.channels[0];
    c0.setBandBias(0, 5.0);
    c0.setBandAtten(2, -6.0);
    ch.channels[1]->setOn(false);
    ch.channels[2]->setBandAtten(5, -12.0);
    ch.channels[2]->link(2, 3);
    ch.channels[3]->link(3, 4);
    ch.channels[5]->setLearn(false);
    ch.channels[6]->setBandBias(3, -2.5);
    ch.channels[7]->setOn(false);
    ch.channels[7]->setLearn(false);
    for (unsigned c = 0; c < 8; ++c)
        ch.channels[c]->setLearnedData(learnedPattern(c, 0.0f));

    ASSERT_TRUE(store.store(7));
    EXPECT_EQ(store.getPresetName(7), "Preset 7");
    const std::string bytes = readWhole(presetPath(7));
    EXPECT_EQ(bytes, readWhole(ZEL_PRESET_GOLDEN));
    EXPECT_EQ(bytes.find('\0'), bytes.size() - 1) << "one NUL, at the end";
    struct stat st {};
    ASSERT_EQ(::stat(presetPath(7).c_str(), &st), 0);
    // umask can only be read by setting it; it is restored at once. With umask 022 the expected
    // mode is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(presetStoreTest, recallRestoresSettingsGroupingAndLearnedDataBitForBit)
{
    presetChannels ch;
    preset store(ch.channels);
    setS1(ch);
    ch.channels[2]->link(2, 3);
    ch.channels[5]->link(5, 6);
    ch.channels[6]->link(6, 7);
    for (unsigned c = 0; c < 8; ++c)
        ch.channels[c]->setLearnedData(learnedPattern(c, 0.5f));
    ASSERT_TRUE(store.setPresetName(3, "Round trip") == "Round trip" && store.store(3));
    // The text computed from the channel state must equal the file the store just wrote.
    const std::string saved = fileFor(3, "Round trip", ch);
    ASSERT_EQ(readWhole(presetPath(3)), saved);

    // The S0 state must differ from the saved one, or the recall's effect could not be seen.
    setS0(store, ch);
    ASSERT_NE(fileFor(3, "Round trip", ch), saved);
    store.recall(3);

    EXPECT_EQ(fileFor(3, "Round trip", ch), saved) << "every stored value back, to the last bit";
    for (unsigned c : {0u, 1u, 5u, 7u})
        EXPECT_TRUE(sameData(ch.channels[c]->getLearnedData(), learnedPattern(c, 0.5f))) << c;
    // The recall must rebuild the groups 2-3 and 5-7 and leave channel 4 alone.
    std::uint32_t first = 0, last = 0;
    ch.channels[3]->groupBounds(first, last);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(2u, 3u));
    ch.channels[6]->groupBounds(first, last);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(5u, 7u));
    ch.channels[4]->groupBounds(first, last);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(4u, 4u));
}

TEST_F(presetStoreTest, recallStopsWhereTheFileSaysNoMore)
{
    // Per channel after the recall: S = all of S1, 0 = all of S0,
    // B = on and bands of S1 (the recall ended before learn and data),
    // H = on, bands and learn of S1 but not its data (data did not parse),
    // R = on and bands of S1, learning on and restarted.
    struct recallCase {
        // Name of the case, shown by SCOPED_TRACE.
        const char* what;
        // Applied to the parsed S1 file before it is written to slot 5.
        std::function<void(tinyxml2::XMLElement*)> edit;
        // One letter per channel, from the key above.
        const char* expect;
        std::vector<std::pair<unsigned, int>> s0Bands;  // (channel, band) left at S0
        bool biasOnly;                                  // of those bands only the bias
    };
    // The c-th group element of the root.
    const auto group = [](tinyxml2::XMLElement* root, int c) { return nth(root, "group", c); };
    // Replaces the index-th number (0-based) in a group's internalData: for "a;b;c;d;" and index
    // 2, at ends at 4 and "c" is replaced.
    const auto setNumber = [](tinyxml2::XMLElement* g, int index, const char* value) {
        std::string text = g->FirstChildElement("internalData")->GetText();
        std::size_t at = 0;
        for (int i = 0; i < index; ++i)
            at = text.find(';', at) + 1;
        text.replace(at, text.find(';', at) - at, value);
        g->FirstChildElement("internalData")->SetText(text.c_str());
    };
    const recallCase cases[] = {
        {"nothing edited", [](tinyxml2::XMLElement*) {}, "SSSSSSSS", {}, false},
        {"group without idx", [&](tinyxml2::XMLElement* r) { group(r, 1)->DeleteAttribute("idx"); }, "S0SSSSSS", {},
         false},
        {"idx beyond the channels", [&](tinyxml2::XMLElement* r) { group(r, 1)->SetAttribute("idx", 8); },
         "S0SSSSSS", {}, false},
        {"idx not a number", [&](tinyxml2::XMLElement* r) { group(r, 1)->SetAttribute("idx", "one"); }, "S0SSSSSS",
         {}, false},
        {"band idx above 5 ends the bands",
         [&](tinyxml2::XMLElement* r) { nth(group(r, 2), "band", 3)->SetAttribute("idx", 6); }, "SSSSSSSS",
         {{2, 3}, {2, 4}, {2, 5}}, false},
        {"band without idx is skipped",
         [&](tinyxml2::XMLElement* r) { nth(group(r, 2), "band", 1)->DeleteAttribute("idx"); }, "SSSSSSSS",
         {{2, 1}}, false},
        {"a NaN dB counts as absent",
         [&](tinyxml2::XMLElement* r) {
             // Only the bias reads as absent; the band's attenuation still comes from the file,
             // hence biasOnly.
             nth(group(r, 1), "band", 0)->FirstChildElement("bias")->SetAttribute("dB", "nan");
         },
         "SSSSSSSS", {{1, 0}}, true},
        {"missing internalData ends the recall",
         [&](tinyxml2::XMLElement* r) { group(r, 2)->DeleteChild(group(r, 2)->FirstChildElement("internalData")); },
         "SSB00000", {}, false},
        {"empty internalData ends the recall",
         [&](tinyxml2::XMLElement* r) { group(r, 2)->FirstChildElement("internalData")->SetText(""); }, "SSB00000",
         {}, false},
        {"learn true restarts instead of parsing",
         [&](tinyxml2::XMLElement* r) {
             // With learning on the data text is not parsed, so the words in it do no harm.
             group(r, 2)->FirstChildElement("zel")->SetAttribute("learn", true);
             group(r, 2)->FirstChildElement("internalData")->SetText("not numbers");
         },
         "SSRSSSSS", {}, false},
        {"a broken number ends the recall", [&](tinyxml2::XMLElement* r) { setNumber(group(r, 2), 100, "1.5x"); },
         "SSH00000", {}, false},
        {"a NaN number ends the recall", [&](tinyxml2::XMLElement* r) { setNumber(group(r, 2), 7, "nan"); },
         "SSH00000", {}, false},
        {"a missing terminator ends the recall",
         [&](tinyxml2::XMLElement* r) {
             // Dropping the last character removes the final terminator.
             std::string text = group(r, 2)->FirstChildElement("internalData")->GetText();
             group(r, 2)->FirstChildElement("internalData")->SetText(text.substr(0, text.size() - 1).c_str());
         },
         "SSH00000", {}, false},
    };

    presetChannels ch;
    preset store(ch.channels);
    setS1(ch);
    // The S1 file is computed once; each case writes its own edited copy over slot 5.
    const std::string s1 = fileFor(5, "S1", ch);
    // What a restarted learner holds, compared bitwise for R channels.
    const LearnedStats initial = initialStats(designCopy());

    for (const recallCase& rc : cases) {
        SCOPED_TRACE(rc.what);
        // Each case starts from S0, so nothing from an earlier case can leak into the next.
        setS0(store, ch);
        writeWhole(presetPath(5), edited(s1, rc.edit));
        store.recall(5);

        for (unsigned c = 0; c < 8; ++c) {
            SCOPED_TRACE(testing::Message() << "channel " << c << " expected " << rc.expect[c]);
            channelParams& p = *ch.channels[c];
            const char state = rc.expect[c];
            const bool s1Settings = state != '0';
            // S0 has every channel on; B, H, R and S channels take the file's on state.
            EXPECT_EQ(p.getOn(), s1Settings ? s1On(c) : true);
            // Learning is off only where S1's learn setting was applied (S and H); B and 0 keep
            // S0's, and R switched learning on.
            EXPECT_EQ(p.getLearn(), state == 'S' || state == 'H' ? false : true);
            for (int b = 0; b < 6; ++b) {
                bool keep = !s1Settings;
                for (const auto& [kc, kb] : rc.s0Bands)
                    keep = keep || (kc == c && kb == b);
                // A kept band keeps S0's attenuation too, unless the channel otherwise has S1
                // settings and only the bias was refused.
                const bool keepAtten = keep && (!s1Settings || !rc.biasOnly);
                // S0 bands have bias 0 and attenuation -10 dB.
                EXPECT_NEAR(p.getBandBias(b), keep ? 0.0 : s1Bias(c, b), 1e-9) << "band " << b;
                EXPECT_NEAR(p.getBandAtten(b), keepAtten ? -10.0 : s1Atten(c, b), 1e-9) << "band " << b;
            }
            if (state == 'R') {
                // update carries out the pending restart before the data is read.
                ch.learners[c]->update();
                const LearnedStats s = ch.channels[c]->getLearnedData()[0];
                EXPECT_EQ(std::memcmp(&s, &initial, sizeof s), 0) << "restarted from the initial statistics";
            } else {
                // Only S channels hold S1's data (offset 0.5); 0, B and H channels keep S0's
                // (offset 100).
                EXPECT_TRUE(sameData(p.getLearnedData(), learnedPattern(c, state == 'S' ? 0.5f : 100.0f)));
            }
        }
    }
}

TEST_F(presetStoreTest, recalledLinksRecreateTheGroups)
{
    presetChannels ch;
    preset store(ch.channels);
    setS1(ch);
    // Group 2's link joins channel 2 to 3, group 3's cleared link undoes the 3-4 link made below,
    // and group 7's link has no channel 8 to join.
    const std::string text = edited(fileFor(5, "links", ch), [](tinyxml2::XMLElement* root) {
        nth(root, "group", 2)->SetAttribute("link", true);
        nth(root, "group", 3)->SetAttribute("link", false);
        nth(root, "group", 7)->SetAttribute("link", true);  // no channel 8: ignored
    });
    setS0(store, ch);
    ch.channels[3]->link(3, 4);
    writeWhole(presetPath(5), text);
    store.recall(5);

    std::uint32_t first = 0, last = 0;
    ch.channels[3]->groupBounds(first, last);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(2u, 3u));
    ch.channels[4]->groupBounds(first, last);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(4u, 4u));
    ch.channels[7]->groupBounds(first, last);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(7u, 7u));
    // Group 3 was applied after the link: the whole group has its values.
    EXPECT_NEAR(ch.channels[2]->getBandBias(1), s1Bias(3, 1), 1e-9);
    EXPECT_EQ(ch.channels[2]->getOn(), s1On(3));
}

TEST_F(presetStoreTest, storeAndRecallWorkWithFourChannels)
{
    presetChannels ch(4);
    preset store(ch.channels);
    setS1(ch);
    ch.channels[2]->link(2, 3);
    ASSERT_TRUE(store.store(9));
    const std::string saved = readWhole(presetPath(9));
    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* root = parsePreset(doc, saved);
    ASSERT_TRUE(root);
    int groups = 0;
    for (const tinyxml2::XMLElement* g = root->FirstChildElement("group"); g; g = g->NextSiblingElement("group"))
        ++groups;
    // A four-channel store writes one group per channel.
    EXPECT_EQ(groups, 4);

    // A file of the eight-channel unit: groups 4 to 7 have no channel here.
    presetChannels eight;
    setS1(eight);
    // The file links channel 3 to 4, a channel the four-channel store lacks.
    eight.channels[3]->link(3, 4);
    setS0(store, ch);
    writeWhole(presetPath(10), fileFor(10, "eight", eight));
    // Groups 4 to 7 and the link to channel 4 must be ignored while channels 0 to 3 still get
    // their data.
    store.recall(10);
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_TRUE(sameData(ch.channels[c]->getLearnedData(), learnedPattern(c, 0.5f))) << c;
}

TEST_F(presetStoreTest, oldSixDecimalFilesFromANoiseOnlyStateBringNoNaN)
{
    presetChannels ch;
    std::vector<float> noise(testBands);
    // A thousand blocks of noise-only input, so the learners hold statistics from a state that
    // never saw signal.
    for (int block = 0; block < 1000; ++block) {
        for (unsigned b = 0; b < testBands; ++b)
            noise[b] = 1e-6f * (1.0f + 0.5f * static_cast<float>((block * 7 + b * 13) % 11) / 11.0f);
        for (auto& p : ch.processes) {
            p->powers() = noise;
            p->powerExtra() = 1.0f;
            p->levelExtra() = 1.0f;
        }
        for (auto& l : ch.learners)
            l->update();
    }
    // Bands that only ever saw noise: signal sums far below what six
    // decimals show.
    for (auto& c : ch.channels) {
        std::vector<LearnedStats> data = c->getLearnedData();
        for (unsigned b = 0; b < 10; ++b) {
            // Both values are below what "%f" shows, so the old writer printed them as -0.000000
            // and 0.000000.
            data[b].n1Signal = -3.2e-7f;
            data[b].dSignal = 4.1e-8f;
        }
        c->setLearnedData(data);
        c->setLearn(false);
    }

    // The file as the six-decimal writer made it.
    const std::string current = fileFor(100, "old", ch);
    // Rewrites each group's internalData as the old writer did: every value printed with "%f;".
    const std::string old = edited(current, [&](tinyxml2::XMLElement* root) {
        unsigned c = 0;
        for (tinyxml2::XMLElement* g = root->FirstChildElement("group"); g; g = g->NextSiblingElement("group"), ++c) {
            std::string text;
            char buf[64];
            for (const LearnedStats& s : ch.channels[c]->getLearnedData())
                for (float v : {s.n1Noise, s.dNoise, s.n1Signal, s.dSignal}) {
                    std::snprintf(buf, sizeof buf, "%f;", static_cast<double>(v));
                    text += buf;
                }
            g->FirstChildElement("internalData")->SetText(text.c_str());
        }
    });
    ASSERT_NE(old.find("0.000000;0.000000;"), std::string::npos) << "signal sums that six decimals lose";
    writeWhole(presetPath(100), old);

    preset store(ch.channels);  // recalls the autosave slot
    // Every learned value and every band's scale and weight must be finite, checked on all eight
    // channels.
    const auto finite = [&](const char* when) {
        for (unsigned c = 0; c < 8; ++c) {
            for (const LearnedStats& s : ch.channels[c]->getLearnedData())
                for (float v : {s.n1Noise, s.dNoise, s.n1Signal, s.dSignal})
                    ASSERT_TRUE(std::isfinite(v)) << when << ", channel " << c;
            for (unsigned b = 0; b < testBands; ++b) {
                ASSERT_TRUE(std::isfinite(ch.processes[c]->getScale(b))) << when << ", channel " << c;
                ASSERT_TRUE(std::isfinite(ch.processes[c]->getWeight(b))) << when << ", channel " << c;
            }
        }
    };
    const auto run = [&](int blocks) {
        for (int block = 0; block < blocks; ++block) {
            for (auto& p : ch.processes) {
                p->powers() = noise;
                // Band 5 gets bursts of 0, 0.01 and 0.02 in turn, so it sees something besides the
                // steady noise.
                p->powers()[5] = 1e-2f * static_cast<float>(block % 3);
                p->powerExtra() = 1.0f;
            }
            for (auto& l : ch.learners)
                l->update();
        }
    };
    // Fifty blocks with learning off as recalled, then 200 with learning on.
    run(50);
    finite("frozen after the recall");
    for (auto& c : ch.channels)
        c->setLearn(true);
    run(200);
    finite("learning again");
    // After a boot mode the state is stored again, and the new file must hold no NaN.
    store.applyBootMode(0);
    ASSERT_TRUE(store.store(100));
    EXPECT_EQ(readWhole(presetPath(100)).find("nan"), std::string::npos);
}

TEST_F(presetStoreTest, namesAreLoadedFromWhateverFilesThereAre)
{
    presetChannels ch;
    // Too long to list: loaded as the empty name.
    const std::string longName = "A name much longer than sixteen";
    // Each file below tests one reason a name can fail to load; only slots 7 and 100 are expected
    // to keep theirs.
    writeWhole(presetPath(0), "<zel8d><preset><name idx=\"0\">" + longName + "</name></preset></zel8d>");
    writeWhole(presetPath(1), "<zel8d><preset><name idx=\"1\">Unclosed</name></preset>");
    writeWhole(presetPath(2), "<?xml version=\"1.0\"?><zel8d><preset><name>Declared</name></preset></zel8d>");
    writeWhole(presetPath(3), "<!-- x --><zel8d><preset><name>Commented</name></preset></zel8d>");
    writeWhole(presetPath(4), "");
    writeWhole(presetPath(5), "<zel8d><preset><name idx=\"5\"></name></preset></zel8d>");
    writeWhole(presetPath(6), "<zel8d><preset><name>Big</name></preset>" + std::string(32000, ' ') + "</zel8d>");
    writeWhole(presetPath(7), std::string("<a><preset><name>Seven</name></preset></a>\0<", 44));
    writeWhole(presetPath(100), "<zel8d><preset><name idx=\"100\">Autosave</name></preset></zel8d>");
    // A hidden temporary file must not be read as slot 8.
    writeWhole("/mnt/fs/.P8.new", "<zel8d><preset><name>Half</name></preset></zel8d>");

    preset store(ch.channels);
    const std::vector<std::pair<unsigned, std::string>> expected = {
        {0, ""}, {1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}, {6, ""}, {7, "Seven"}, {8, ""}, {9, ""},
        {100, "Autosave"}, {101, ""}, {4000000000u, ""}};
    for (const auto& [n, name] : expected)
        EXPECT_EQ(store.getPresetName(n), name) << n;
}

TEST_F(presetStoreTest, namesChangeInMemoryAndReachTheFileOnRenameOrStore)
{
    presetChannels ch;
    preset store(ch.channels);
    ASSERT_TRUE(store.store(3));
    // A 17-character name is refused and the current name returned; 16 is accepted.
    EXPECT_EQ(store.setPresetName(3, "Seventeen chars!!"), "Preset 3");
    EXPECT_EQ(store.setPresetName(3, "Sixteen chars ok"), "Sixteen chars ok");
    // Slot 101 is out of range, so the empty name comes back.
    EXPECT_EQ(store.setPresetName(101, "x"), "");
    {
        tinyxml2::XMLDocument doc;
        EXPECT_EQ(presetName(parsePreset(doc, readWhole(presetPath(3)))), "Preset 3") << "file untouched";
    }
    const std::string before = readWhole(presetPath(3));
    ASSERT_TRUE(store.renameFile(3));
    const std::string after = readWhole(presetPath(3));
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(presetName(parsePreset(doc, after)), "Sixteen chars ok");
    // Everything from </preset> on must be byte for byte as before.
    EXPECT_EQ(after.substr(after.find("</preset>")), before.substr(before.find("</preset>")))
        << "only the name changes";

    // Rename of a slot without a file, or with one that does not parse.
    store.setPresetName(4, "Nothing");
    EXPECT_FALSE(store.renameFile(4));
    EXPECT_FALSE(std::filesystem::exists(presetPath(4)));
    writeWhole(presetPath(5), "<broken");
    EXPECT_FALSE(store.renameFile(5));
    EXPECT_EQ(readWhole(presetPath(5)), "<broken");

    store.deletePreset(3);
    EXPECT_EQ(store.getPresetName(3), "");
    EXPECT_FALSE(std::filesystem::exists(presetPath(3)));
    // Deleting an empty slot or one out of range has no visible effect, and storing to slot 101
    // fails without a file.
    store.deletePreset(3);  // an empty slot: nothing visible
    store.deletePreset(250);
    EXPECT_FALSE(store.store(101));
    EXPECT_FALSE(std::filesystem::exists(presetPath(101)));

    // loadNames rereads the flash, so the unsaved name of slot 4 is dropped.
    store.loadNames();
    EXPECT_EQ(store.getPresetName(4), "") << "a name never stored is not on the flash";
}

TEST_F(presetStoreTest, bootModesRecallResetOrRecallPresetZero)
{
    presetChannels ch;
    setS1(ch);
    // Slot 0 holds S1; slot 100 holds S1 with channel 0 band 0 bias at -7.
    writeWhole(presetPath(0), fileFor(0, "zero", ch));
    ch.channels[0]->setBandBias(0, -7.0);
    writeWhole(presetPath(100), fileFor(100, "autosave", ch));

    const struct {
        unsigned mode;
        double bandBias;  // of channel 0, band 0, afterwards
        bool learn;
    } cases[] = {{0, -7.0, false}, {1, 0.0, true}, {2, s1Bias(0, 0), false}, {7, s1Bias(0, 0), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        preset store(ch.channels);
        EXPECT_NEAR(ch.channels[0]->getBandBias(0), -7.0, 1e-9) << "creation recalls the autosave slot";
        EXPECT_FALSE(store.autosaveOn());
        // Changes after creation that each boot mode must replace, including a link none of them
        // keeps.
        ch.channels[0]->setBandBias(0, 9.0);
        ch.channels[5]->link(5, 6);
        store.applyBootMode(c.mode);
        EXPECT_TRUE(store.autosaveOn());
        EXPECT_NEAR(ch.channels[0]->getBandBias(0), c.bandBias, 1e-9);
        EXPECT_EQ(ch.channels[0]->getLearn(), c.learn);
        std::uint32_t first = 0, last = 0;
        ch.channels[6]->groupBounds(first, last);
        EXPECT_EQ(first, 6u) << "every boot mode leaves the channels unlinked, as stored or as from the factory";
        if (c.mode == 1) {
            for (unsigned k = 0; k < 8; ++k)
                for (int b = 0; b < 6; ++b)
                    EXPECT_EQ(ch.channels[k]->getBandAtten(b), -10.0);
        }
    }
}

TEST_F(presetStoreTest, autosaveWritesAtMostEveryFiveSecondsAndOnlyWhenOn)
{
    presetChannels ch;
    manualClock clock;
    preset store(ch.channels, clock.fn());

    clock.advance(5.0);
    EXPECT_FALSE(store.autosave()) << "off until a boot mode arrives";
    store.applyBootMode(0);
    // Moving back one second puts time at 4 s after the store's creation, where the pause is
    // counted from.
    clock.advance(-1.0);
    EXPECT_FALSE(store.autosave()) << "4 s after creation";
    EXPECT_FALSE(std::filesystem::exists(presetPath(100)));
    clock.advance(1.0);
    EXPECT_TRUE(store.autosave()) << "5 s after creation";
    // The autosave writes slot 100 and gives it the default name.
    EXPECT_EQ(store.getPresetName(100), "Preset 100");
    ASSERT_TRUE(std::filesystem::exists(presetPath(100)));

    ch.channels[0]->setOn(false);
    clock.advance(3.0);
    EXPECT_FALSE(store.autosave()) << "3 s after the last";
    // At 3 s the change to channel 0 is not yet on the flash.
    EXPECT_EQ(readWhole(presetPath(100)).find("<zel learn=\"true\" on=\"false\"/>"), std::string::npos);
    clock.advance(3.0);
    EXPECT_TRUE(store.autosave()) << "6 s after the last";
    EXPECT_NE(readWhole(presetPath(100)).find("<zel learn=\"true\" on=\"false\"/>"), std::string::npos);

    // A write that fails keeps the change pending and is tried again after
    // the same pause.
    ch.channels[0]->setOn(true);
    // A directory at the store's temporary path makes the write fail while P100 stays as it was.
    ASSERT_EQ(::mkdir("/mnt/fs/.P100.new", 0755), 0);
    clock.advance(5.0);
    EXPECT_FALSE(store.autosave()) << "the flash refused the write";
    EXPECT_NE(readWhole(presetPath(100)).find("on=\"false\""), std::string::npos) << "old file intact";
    ASSERT_EQ(::rmdir("/mnt/fs/.P100.new"), 0);
    // The pause restarts from the failed try: nothing at 4 s after it, the write at 5 s.
    clock.advance(4.0);
    EXPECT_FALSE(store.autosave()) << "4 s after the failed try";
    clock.advance(1.0);
    EXPECT_TRUE(store.autosave());
    EXPECT_EQ(readWhole(presetPath(100)).find("on=\"false\""), std::string::npos);
}
