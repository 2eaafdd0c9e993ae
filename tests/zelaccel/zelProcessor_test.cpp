// The processor against the sandbox's /dev/mem: the coefficient load, the
// first load of the FPGA, the per-block exchange and sample-rate changes,
// checked word by word in the register file.
#include "design/designRecord.h"
#include "switchCases.h"
#include "support/registerAddresses.h"
#include "support/registerFile.h"
#include "zelaccel/zelController_i.h"
#include "zelaccel/zelProcess_i.h"
#include "zelaccel/zelProcessor_c.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using testRegisters::acceleratorBytes;
using testRegisters::bandLevels;
using testRegisters::bandPowers;
using testRegisters::bandScales;
using testRegisters::bandWeights;
using testRegisters::control;
using testRegisters::mixCoeffs;
using testRegisters::poleCoeffs;
using testRegisters::releaseCoeffs;
using testRegisters::sectionCoeffs;
constexpr uint32_t registerBase = testRegisters::base;
// 64 rows of four 32-bit words: 1024 bytes, or 256 words, per coefficient window.
constexpr uint32_t coeffBytes = 64 * 4 * 4;
constexpr uint32_t pattern = 0x5A5A5A5A;  // words nobody wrote

using words = std::vector<uint32_t>;

uint32_t fixed(double value, double scale)
{
    // Rounds value·scale to the nearest integer and keeps its 32-bit two's-complement form, e.g.
    // fixed(-0.5, 131072) = -65536, stored as 0xFFFF0000.
    return static_cast<uint32_t>(static_cast<int32_t>(std::llround(value * scale)));
}

// The three coefficient windows as a load must leave them for the current design.
struct coefficientImage {
    words section = words(256, 0);
    words mix = words(256, 0);
    words pole = words(256, 0);
    words release;
};

coefficientImage expectedCoefficients()
{
    std::lock_guard lock(designMutex);
    const auto& d = designRecord();
    // numBiquads is 42 for 40 bands, as the construction test checks, so nb = 40 rows of sections,
    // m0 mixes and release values.
    const uint32_t nb = d.numBiquads - 2;
    coefficientImage image;
    for (uint32_t b = 0; b < nb; ++b) {
        image.section[4 * b + 0] = fixed(1.0 - d.Sbq[b].b2, 65536);
        image.section[4 * b + 1] = fixed(d.Sbq[b].b1, 65536);
        image.section[4 * b + 2] = fixed(d.Sbq[b].b2, 131072);
        image.mix[4 * b + 0] = fixed(d.pmix[b].m0_real, 131072);
        image.mix[4 * b + 1] = fixed(d.pmix[b].m0_imag, 131072);
        // Each band's m2 pair goes two rows below its m0 pair, in words 2 and 3 of that row.
        image.mix[4 * (b + 2) + 2] = fixed(d.pmix[b].m2_real, 131072);
        image.mix[4 * (b + 2) + 3] = fixed(d.pmix[b].m2_imag, 131072);
        image.release.push_back(fixed(d.release[b], 131072));
    }
    // Poles fill all nb + 2 rows, one per biquad.
    for (uint32_t b = 0; b < nb + 2; ++b) {
        image.pole[4 * b + 0] = fixed(d.Pbq[b].p_real, 131072);
        image.pole[4 * b + 1] = fixed(d.Pbq[b].p_imag, 131072);
    }
    // Fixed words at the top rows that do not depend on the design: mix row 63 and pole rows 62
    // and 63.
    image.mix[4 * 63 + 2] = 131071;
    image.pole[4 * 62] = 129761;
    image.pole[4 * 63] = static_cast<uint32_t>(-129761);
    return image;
}

void expectCoefficientsLoaded(const registerFile& file)
{
    const coefficientImage want = expectedCoefficients();
    // Whole windows are compared, so every word the image leaves at 0 must be 0 in the file, not
    // the fill pattern; the release window is checked by the callers.
    EXPECT_EQ(file.snapshot(sectionCoeffs, coeffBytes), want.section);
    EXPECT_EQ(file.snapshot(mixCoeffs, coeffBytes), want.mix);
    EXPECT_EQ(file.snapshot(poleCoeffs, coeffBytes), want.pole);
}

void setGlobalOn(double v)
{
    std::lock_guard lock(designMutex);
    designRecord().globalOn = v;
}

struct callRecord {
    char what;  // 'r' reset, 'u' update
    uint32_t channel;
    const zelController_i* controller;
};

// Records its calls and, at each update, what the FPGA and its process hold.
class recordingController : public zelController_i {
public:
    recordingController(std::shared_ptr<zelProcess_i> process, uint32_t channel, uint32_t nch,
                        std::vector<callRecord>& log, const registerFile& file)
        : zelController_i(process), process(process), channel(channel), nch(nch), log(log), file(file)
    {
    }

    void reset() override { log.push_back({'r', channel, this}); }
    void update() override
    {
        log.push_back({'u', channel, this});
        // Read inside update, so they show what processBlock had already written or read for this
        // channel: the band-0 scale word, the channel's enable word and band 0's power.
        scaleWordAtUpdate = file.word(bandScales + 4 * channel);
        enableWordAtUpdate = file.word(control + 4 * (8 + channel));
        powerAtUpdate = process->powers()[0];
    }

    const std::shared_ptr<zelProcess_i> process;
    const uint32_t channel;
    // The channel count of the processor it was attached to, used to pick one round's controllers.
    const uint32_t nch;
    std::vector<callRecord>& log;
    const registerFile& file;
    uint32_t scaleWordAtUpdate = 0;
    uint32_t enableWordAtUpdate = 0;
    float powerAtUpdate = 0;
};

class Processor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(file.ready());
        // Every accelerator word starts as the pattern, so any word a test finds changed was
        // written by the code under test.
        file.fill(control, acceleratorBytes, pattern);
        // Global switch on, so only the channel switches decide activity unless a test changes it.
        setGlobalOn(1.0);
    }

    void TearDown() override
    {
        // Controllers and processes hold each other; unregistering ends that.
        for (const auto& c : controllers)
            c->process->removeController(c.get());
        setGlobalOn(1.0);
    }

    std::shared_ptr<recordingController> attach(zelProcessor_i& p, uint32_t channel, uint32_t nch)
    {
        // Registered with its process and kept in the fixture list, so TearDown can unregister it.
        auto c = std::make_shared<recordingController>(p.get_zelProcess(channel), channel, nch, log, file);
        c->process->addController(c);
        controllers.push_back(c);
        return c;
    }

    registerFile file;
    std::vector<callRecord> log;
    std::vector<std::shared_ptr<recordingController>> controllers;
};

TEST_F(Processor, ConstructionComputesTheDesignAndWritesNoRegister)
{
    zelProcessor_c<2> p(40, 48000.0, 8, registerBase);

    // Construction leaves every word at the pattern.
    EXPECT_EQ(file.snapshot(control, acceleratorBytes), words(acceleratorBytes / 4, pattern));
    EXPECT_EQ(p.getSampleRate(), 48000.0);
    {
        std::lock_guard lock(designMutex);
        // For 40 bands at 48000 Hz the design has 42 biquads and 240-sample learning blocks.
        EXPECT_EQ(designRecord().numBiquads, 42u);
        EXPECT_EQ(designRecord().learnblocksize, 240u);
    }
    for (uint32_t c = 0; c < 8; ++c)
        EXPECT_EQ(p.get_zelProcess(c)->getOn(), 1.0);
    EXPECT_NE(p.get_zelProcess(0), p.get_zelProcess(1));
}

TEST_F(Processor, InitialiseResetsControllersThenLoadsTheWholeFpga)
{
    zelProcessor_c<2> p(40, 48000.0, 8, registerBase);
    // Channels 5 and 0 get two controllers each, attached out of order, to test the order of the
    // reset calls.
    for (uint32_t c : {5u, 0u, 5u, 2u, 0u})
        attach(p, c, 8);
    p.get_zelProcess(3)->setScale(7, 4.0);
    p.get_zelProcess(3)->setWeight(7, 0.5);
    p.get_zelProcess(6)->setOn(0.0);

    p.initialise();

    // Channel order, then address order within a channel; update is not called.
    ASSERT_EQ(log.size(), 5u);
    for (size_t i = 1; i < log.size(); ++i) {
        EXPECT_EQ(log[i].what, 'r');
        // A call is in order when its channel is higher than the previous one or, on the same
        // channel, its controller's address is higher.
        const bool ordered = log[i - 1].channel < log[i].channel ||
                             (log[i - 1].channel == log[i].channel && log[i - 1].controller < log[i].controller);
        EXPECT_TRUE(ordered) << "call " << i;
    }

    expectCoefficientsLoaded(file);
    const coefficientImage want = expectedCoefficients();
    const words release = file.snapshot(releaseCoeffs, 256);
    // Only the first 40 release rows are written; rows 40 to 63 keep the pattern.
    for (uint32_t b = 0; b < 64; ++b)
        EXPECT_EQ(release[b], b < 40 ? want.release[b] : pattern) << "release row " << b;

    EXPECT_EQ(file.word(control + 0), 0u) << "load flag cleared after the load";
    EXPECT_EQ(file.word(control + 4 * 6), 119040u);
    // Every channel but 6, switched off above, gets -131072 (0xFFFE0000), the word an active
    // channel gets.
    for (uint32_t c = 0; c < 8; ++c)
        EXPECT_EQ(file.signedWord(control + 4 * (8 + c)), c == 6 ? 0 : -131072) << "channel " << c;
    EXPECT_EQ(file.word(control + 4), pattern) << "the version word is only read";

    // Band 7 of channel 3 sits at index 7·8 + 3 with 8 channels; scale 4.0 gives 64 and weight 0.5
    // gives 0.5·131072 = 65536.
    EXPECT_EQ(file.word(bandScales + 4 * (7 * 8 + 3)), 64u);
    EXPECT_EQ(file.word(bandWeights + 4 * (7 * 8 + 3)), 65536u);
    // The last band of the last channel, never set, is written as 0.
    EXPECT_EQ(file.word(bandScales + 4 * (39 * 8 + 7)), 0u);
    EXPECT_EQ(file.word(bandScales + 4 * (40 * 8)), pattern) << "rows past the bands stay untouched";
}

TEST_F(Processor, CoefficientRowsFollowTheSectionPairs)
{
    zelProcessor_c<2> p(40, 48000.0, 8, registerBase);
    zelSection_t saved;
    {
        std::lock_guard lock(designMutex);
        saved = designRecord().Sbq[0];
        designRecord().Sbq[0] = {0.5, 0.25};
    }
    p.initialise();
    {
        std::lock_guard lock(designMutex);
        // Restored so that later loads use the computed design.
        designRecord().Sbq[0] = saved;
    }

    // With b1 = 0.5 and b2 = 0.25 the first section row is (1 − 0.25)·65536 = 49152, 0.5·65536 =
    // 32768, 0.25·131072 = 32768 and 0.
    EXPECT_EQ(file.snapshot(sectionCoeffs, 16), (words{49152, 32768, 32768, 0}));
    // 40 bands, 42 resonators: rows 42 to 61 of the poles and 40 to 63 of the
    // sections stay zero; each band's m2 pair lies two rows below its m0 pair.
    const words pole = file.snapshot(poleCoeffs, coeffBytes);
    const words section = file.snapshot(sectionCoeffs, coeffBytes);
    const words mix = file.snapshot(mixCoeffs, coeffBytes);
    for (uint32_t row = 0; row < 64; ++row) {
        // A row counts as written when its first word, or word 2 for m2, is non-zero.
        EXPECT_EQ(pole[4 * row] != 0, row < 42 || row >= 62) << "pole row " << row;
        EXPECT_EQ(section[4 * row] != 0, row < 40) << "section row " << row;
        EXPECT_EQ(mix[4 * row] != 0, row < 40) << "mix m0 row " << row;
        EXPECT_EQ(mix[4 * row + 2] != 0, (row >= 2 && row < 42) || row == 63) << "mix m2 row " << row;
    }
}

TEST_F(Processor, ProcessBlockExchangesEveryChannelThenUpdatesTheControllers)
{
    // The channel count changes the layout: band b of channel c is at index b·nch + c in every
    // band window.
    for (uint32_t nch : {4u, 8u}) {
        SCOPED_TRACE(nch);
        // Each round starts from the pattern and an empty log; the four-channel round's
        // controllers stay in the fixture list.
        file.fill(control, acceleratorBytes, pattern);
        log.clear();
        zelProcessor_c<2> p(40, 48000.0, nch, registerBase);
        for (uint32_t c = 0; c < nch; ++c)
            attach(p, c, nch);

        // Block sums in multiples of the 240-sample block, so averages are exact.
        for (uint32_t b = 0; b < 40; ++b) {
            for (uint32_t c = 0; c < nch; ++c) {
                // Powers are block sums: 240·(b·nch + c + 1) averages to b·nch + c + 1 over the
                // 240-sample block.
                file.setFloat(bandPowers + 4 * (b * nch + c), 240.0f * (b * nch + c + 1));
                file.setFloat(bandLevels + 4 * (b * nch + c), -0.5f * (b * nch + c));
            }
        }
        for (uint32_t c = 0; c < nch; ++c) {
            // Position 61 holds one extra value per channel, expected back without averaging.
            file.setFloat(bandPowers + 4 * (61 * nch + c), 1000.0f + c);
            file.setFloat(bandLevels + 4 * (61 * nch + c), 2000.0f + c);
        }
        // Band 5 of channel 1 is set to 960, which the 240-sample block turns into 4.
        file.setFloat(bandPowers + 4 * (5 * nch + 1), 960.0f);

        const double scales[] = {4.0, 0.25, -1.0, 2.0, 0.0, 1e-300, 100.0, 0.5};
        // The expected words fit round(32·√scale) for positive scales, e.g. 2.0 → 45.25 → 45 and
        // 0.5 → 22.6 → 23; negative or tiny scales give 0.
        const uint32_t scaleWords[] = {64, 16, 0, 45, 0, 0, 320, 23};
        const double weights[] = {0.5, -1.0, 1.0, 0.0, 1e-9, -0.25, 2.0, 0.75};
        // Weights are written as fixed(weight, 131072): 0.5 → 65536, −1.0 → 0xFFFE0000, −0.25 →
        // 0xFFFF8000, and 1e-9 rounds to 0.
        const uint32_t weightWords[] = {65536, 0xFFFE0000, 131072, 0, 0, 0xFFFF8000, 262144, 98304};
        for (uint32_t c = 0; c < nch; ++c) {
            p.get_zelProcess(c)->fillScales(scales[c]);
            p.get_zelProcess(c)->fillWeights(weights[c]);
        }
        p.get_zelProcess(1)->setOn(0.0);
        // 0.3 still counts as on, so only channel 1 ends with an enable word of 0.
        p.get_zelProcess(2)->setOn(0.3);

        const words before = file.snapshot(control, acceleratorBytes);
        p.processBlock();

        for (uint32_t c = 0; c < nch; ++c) {
            const auto process = p.get_zelProcess(c);
            for (uint32_t b = 0; b < 40; ++b) {
                const float power = (b == 5 && c == 1) ? 4.0f : float(b * nch + c + 1);
                EXPECT_EQ(process->powers()[b], power) << "band " << b << " channel " << c;
                EXPECT_EQ(process->levels()[b], -0.5f * (b * nch + c));
                EXPECT_EQ(file.word(bandScales + 4 * (b * nch + c)), scaleWords[c]);
                EXPECT_EQ(file.word(bandWeights + 4 * (b * nch + c)), weightWords[c]);
            }
            EXPECT_EQ(process->powerExtra(), 1000.0f + c) << "position 61 is taken as it is";
            EXPECT_EQ(process->levelExtra(), 2000.0f + c);
            EXPECT_EQ(file.signedWord(control + 4 * (8 + c)), c == 1 ? 0 : -131072) << "channel " << c;
        }

        // Nothing else is written: 40 bands of scales and weights and one
        // enable word per channel.
        const words after = file.snapshot(control, acceleratorBytes);
        uint32_t changedWords = 0;
        for (uint32_t i = 0; i < after.size(); ++i)
            changedWords += after[i] != before[i];
        // With 8 channels that is 2·40·8 + 8 = 648 words; the count works because each written
        // value differs from the pattern.
        EXPECT_EQ(changedWords, 2 * 40 * nch + nch);

        // Every controller once, in channel order, after its channel's words were written.
        ASSERT_EQ(log.size(), nch);
        for (uint32_t c = 0; c < nch; ++c) {
            EXPECT_EQ(log[c].what, 'u');
            EXPECT_EQ(log[c].channel, c);
        }
        for (const auto& c : controllers) {
            // Skips the four-channel round's controllers, still held in the fixture list.
            if (c->nch != nch)
                continue;
            EXPECT_EQ(c->scaleWordAtUpdate, scaleWords[c->channel]);
            EXPECT_EQ(c->enableWordAtUpdate, c->channel == 1 ? 0u : 0xFFFE0000u);
            // Band 0's power, b·nch + c + 1 with b = 0, shows the process already held the
            // averaged powers when update ran.
            EXPECT_EQ(c->powerAtUpdate, float(c->channel + 1));
        }
    }
}

TEST_F(Processor, EnableWordNeedsTheChannelAndTheGlobalSwitch)
{
    zelProcessor_c<2> p(40, 48000.0, 8, registerBase);
    for (const switchCase& c : switchCases) {
        p.get_zelProcess(4)->setOn(c.on);
        setGlobalOn(c.globalOn);
        p.processBlock();
        // Channel 4's enable word is at control + 4·(8 + 4); each case runs a block to write it.
        EXPECT_EQ(file.signedWord(control + 4 * 12), c.active ? -131072 : 0) << c.on << " " << c.globalOn;
    }
}

TEST_F(Processor, SampleRateChangeReloadsEverythingThatDependsOnTheRate)
{
    zelProcessor_c<2> p(40, 48000.0, 8, registerBase);
    attach(p, 2, 8);
    p.initialise();
    log.clear();
    const words loaded = file.snapshot(control, acceleratorBytes);

    // The same rate writes nothing and resets no controller.
    p.setSampleRate(48000.0);
    EXPECT_EQ(file.snapshot(control, acceleratorBytes), loaded) << "same rate: nothing written";
    EXPECT_TRUE(log.empty());

    p.setSampleRate(96000.0);
    EXPECT_EQ(p.getSampleRate(), 96000.0);
    uint32_t blockSize = 0;
    {
        std::lock_guard lock(designMutex);
        EXPECT_EQ(designRecord().samplerate, 96000.0);
        blockSize = designRecord().learnblocksize;
    }
    // Doubling the rate doubles the learning block, 240 to 480 samples.
    EXPECT_EQ(blockSize, 480u);
    expectCoefficientsLoaded(file);
    const words release = expectedCoefficients().release;
    // Offsets into `loaded` count words while snapshot lengths count bytes, so the 1024 bytes pair
    // with the 256 words from index 0x800.
    EXPECT_NE(file.snapshot(poleCoeffs, coeffBytes), words(loaded.begin() + 0x800, loaded.begin() + 0x900));
    EXPECT_EQ(file.word(control), 0u) << "load flag cleared after the load";
    EXPECT_EQ(file.word(control + 4 * 6), 119040u * 2) << "block setting follows the block length";
    EXPECT_EQ(file.snapshot(releaseCoeffs, 4 * 40), release);
    // Likewise 0x4000 bytes pair with words 0x1000 to 0x2000 of the earlier snapshot.
    EXPECT_EQ(file.snapshot(bandScales, 0x4000), words(loaded.begin() + 0x1000, loaded.begin() + 0x2000))
        << "channel windows untouched";
    ASSERT_EQ(log.size(), 1u) << "the learners start over at the new block length";
    EXPECT_EQ(log[0].what, 'r');
}

TEST_F(Processor, DspVersionIsTheControlWordAsRead)
{
    zelProcessor_c<2> p(40, 48000.0, 8, registerBase);
    // The word is returned as it stands, with no shifting or masking.
    file.setWord(control + 4, 0x01020000);
    EXPECT_EQ(p.getDspVersion(), 0x01020000u);
}

using ProcessorDeathTest = Processor;

// Constructed with rate 0; the change to 44100 must write no register and leave the rate at 0,
// reported by the child's exit code.
TEST_F(ProcessorDeathTest, SampleRateChangeBeforeAnyRateWritesNothing)
{
    // In a child: the design record must not be left computed for a rate of 0.
    EXPECT_EXIT(
        {
            zelProcessor_c<2> p(40, 0.0, 8, registerBase);
            const words before = file.snapshot(control, acceleratorBytes);
            p.setSampleRate(44100.0);
            const bool untouched = file.snapshot(control, acceleratorBytes) == before;
            std::exit(untouched && p.getSampleRate() == 0.0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessorDeathTest, WrongChannelCountEndsTheProgramAfterMapping)
{
    // The text matched is the failed check's expression; 6 channels is neither 4 nor 8.
    EXPECT_DEATH((zelProcessor_c<2>(40, 48000.0, 6, registerBase)),
                 "\\(nchannels == 4\\) \\|\\| \\(nchannels == 8\\)");
    // The windows come first: an unmappable base fails there even with 6 channels.
    EXPECT_DEATH((zelProcessor_c<2>(40, 48000.0, 6, registerBase + 4)),
                 "mapMemory\\(startAddress, size\\) == 0");
}

TEST_F(ProcessorDeathTest, ProcessOfAMissingChannelEndsTheProgram)
{
    zelProcessor_c<2> p(40, 48000.0, 4, registerBase);
    // With 4 channels, index 4 is one past the last.
    EXPECT_DEATH(p.get_zelProcess(4), "ch < n_ch");
}

}  // namespace
