// The channel commands: chan (one channel's settings) and group (the group
// view with its bands).
#include "request/requestContext.h"
#include "request/requestValues.h"

#include <algorithm>
#include <array>

using tinyxml2::XMLElement;
using namespace requestValues;

namespace {

// The highest valid band index; a band idx above it ends a band list.
constexpr uint32_t lastBand = channelParams::bandGroups - 1;

// Bias is held within ±10 dB, attenuation within -20..0 dB, and a relative dB_r step within ±20
// dB; a dB_r of 30 is applied as 20.
double clampBias(double dB) { return std::clamp(dB, -10.0, 10.0); }
double clampAtten(double dB) { return std::clamp(dB, -20.0, 0.0); }
double clampDelta(double dB) { return std::clamp(dB, -20.0, 20.0); }

XMLElement* addText(XMLElement* parent, const char* name, const std::string& text)
{
    XMLElement* child = parent->InsertNewChildElement(name);
    child->SetText(text.c_str());
    return child;
}

void addDecibel(XMLElement* parent, const char* name, double dB)
{
    parent->InsertNewChildElement(name)->SetAttribute("dB", twoDecimal(dB).c_str());
}

} // namespace

void requestContext::addBounds(XMLElement* el, uint32_t idx, uint32_t first, uint32_t last)
{
    el->SetAttribute("idx", idx);
    el->SetAttribute("bgn", first);
    el->SetAttribute("end", last);
}

void requestContext::addReadings(XMLElement* el, channelParams& ch)
{
    // The power pair's second value is never below its first: noise -60 with peak -80 is answered
    // as -60, -60.
    addText(el, "activ", readingPair(ch.getActivityMin(), ch.getActivityMedian()));
    double noise = ch.getNoiseLevel();
    addText(el, "power", readingPair(noise, std::max(ch.getLevelPeak(), noise)));
}

void requestContext::addZel(XMLElement* el, channelParams& ch)
{
    XMLElement* zel = el->InsertNewChildElement("zel");
    zel->SetAttribute("learn", ch.getLearn() ? 1 : 0);
    zel->SetAttribute("dsp", ch.getDspActive() ? 1 : 0);
    zel->SetAttribute("on", ch.getOn() ? 1 : 0);
}

void requestContext::applyLink(const XMLElement* req, uint32_t idx)
{
    bool link = false;
    if (!readBool(req, "link", link))
        return;
    // settingsChanged is set whenever a link attribute is read, even for the last channel, where
    // nothing is linked.
    settingsChanged = true;
    // The last channel has no next channel, so it cannot link forward.
    if (idx + 1 >= static_cast<uint32_t>(channelCount))
        return;
    if (link)
        channels[idx]->link(idx, idx + 1);
    else
        channels[idx]->unlink(idx, idx + 1);
}

void requestContext::handleChan(transport from)
{
    const XMLElement* root = container();
    for (const XMLElement* req = root ? root->FirstChildElement("chan") : nullptr; req;
         req = req->NextSiblingElement("chan")) {
        // Checked before each command: once the answer is full, the remaining chan elements are
        // left unprocessed.
        if (answerFull())
            return;
        int32_t index = 0;
        // A chan without a readable idx is skipped.
        if (!readInt(req, "idx", index))
            continue;
        // An index outside the channels ends the chan commands.
        if (index < 0 || index > channelCount - 1)
            return;
        const uint32_t idx = static_cast<uint32_t>(index);
        channelParams& ch = *channels[idx];

        // The link is applied before the bounds are read, so a non-quiet answer reports the group
        // as it stands after this command.
        applyLink(req, idx);
        bool quiet = false;
        readBool(req, "quiet", quiet);

        XMLElement* ans = answer("chan");
        // quiet leaves out only the bounds and readings; name, levels and switches are still
        // answered when asked.
        if (!quiet) {
            uint32_t first = 0, last = 0;
            ch.groupBounds(first, last);
            addBounds(ans, idx, first, last);
            addReadings(ans, ch);
        }

        if (const XMLElement* name = req->FirstChildElement("name")) {
            if (name->GetText()) {
                // An empty name element renames nothing but still gets the current name answered.
                ch.setName(name->GetText());
                if (from == transport::webSocket)
                    namesChanged = true;
            }
            // The panel asked for a name itself: no separate push needed.
            if (from == transport::frontPanel)
                namesChanged = false;
            addText(ans, "name", ch.getName());
        }

        const XMLElement* bias = req->FirstChildElement("bias");
        const XMLElement* atten = req->FirstChildElement("atten");
        const XMLElement* zel = req->FirstChildElement("zel");
        // Absolute dB values are applied before the relative dB_r steps, so when both are given
        // the step acts on the new value.
        applyLevels(bias, atten, ch);
        double dB = 0;
        if (readNumber(bias, "dB_r", dB)) {
            ch.adjustBias(clampDelta(dB));
            settingsChanged = true;
        }
        if (readNumber(atten, "dB_r", dB)) {
            ch.adjustAtten(clampDelta(dB));
            settingsChanged = true;
        }
        applySwitches(zel, ch);

        // Levels and switches are answered only for elements present in the request, and they show
        // the values after all changes.
        if (bias)
            addDecibel(ans, "bias", ch.getBias());
        if (atten)
            addDecibel(ans, "atten", ch.getAtten());
        if (zel)
            addZel(ans, ch);

        // Without a group answer, bands get their absolute settings only: no relative steps and no
        // band output.
        applyBands(req, ch, nullptr);
        appendCounted(ans);
    }
}

void requestContext::handleGroup(transport from)
{
    const XMLElement* root = container();
    for (const XMLElement* req = root ? root->FirstChildElement("group") : nullptr; req;
         req = req->NextSiblingElement("group")) {
        if (answerFull())
            return;
        int32_t index = 0;
        // Unlike chan, an out-of-range idx here skips only this group.
        if (!readInt(req, "idx", index) || index < 0 || index >= channelCount)
            continue;
        const uint32_t idx = static_cast<uint32_t>(index);
        channelParams& ch = *channels[idx];

        // The bounds from before this command's changes.
        uint32_t first = 0, last = 0;
        ch.groupBounds(first, last);
        XMLElement* ans = answer("group");
        addBounds(ans, idx, first, last);

        // Link and switches change after the bounds were captured, so bgn and end describe the
        // group before this command, while the readings below come after it.
        applyLink(req, idx);
        applySwitches(req->FirstChildElement("zel"), ch);

        addReadings(ans, ch);

        const XMLElement* bias = req->FirstChildElement("bias");
        const XMLElement* atten = req->FirstChildElement("atten");
        applyLevels(bias, atten, ch);

        if (const XMLElement* name = req->FirstChildElement("name")) {
            if (name->GetText()) {
                ch.setName(name->GetText());
                // The panel shows the names too: a rename in the browser is
                // pushed to it, as one through chan is.
                if (from == transport::webSocket)
                    namesChanged = true;
            }
            // A single-channel group answers its own name, and a wider one answers a label from
            // its 1-based bounds: bounds 2..4 give "Group 3-5".
            addText(ans, "name",
                    first == last ? ch.getName()
                                  : "Group " + std::to_string(first + 1) + "-" + std::to_string(last + 1));
        }
        if (bias)
            addDecibel(ans, "bias", ch.getBias());
        if (atten)
            addDecibel(ans, "atten", ch.getAtten());
        // Unlike chan, a group always answers its switches.
        addZel(ans, ch);

        applyBands(req, ch, ans);
        appendCounted(ans);
    }
}

// The channel's learn and on switches from a zel element.
void requestContext::applySwitches(const XMLElement* zel, channelParams& ch)
{
    bool flag = false;
    if (readBool(zel, "learn", flag)) {
        ch.setLearn(flag);
        // Any switch given marks the settings changed, even when the value stays the same.
        settingsChanged = true;
    }
    if (readBool(zel, "on", flag)) {
        ch.setOn(flag);
        settingsChanged = true;
    }
}

// The channel's bias and attenuation, absolute (dB), clamped.
void requestContext::applyLevels(const XMLElement* bias, const XMLElement* atten, channelParams& ch)
{
    double dB = 0;
    if (readNumber(bias, "dB", dB)) {
        ch.setBias(clampBias(dB));
        settingsChanged = true;
    }
    if (readNumber(atten, "dB", dB)) {
        ch.setAtten(clampAtten(dB));
        settingsChanged = true;
    }
}

// The band commands inside a chan (settings only) or a group (with
// relative changes and one answer per band index, its readings taken when
// the index first appears and its settings as they end up): a request that
// repeats a band must not grow the answer with it.
void requestContext::applyBands(const XMLElement* req, channelParams& ch, XMLElement* groupAnswer)
{
    // Per-band slots indexed by band idx hold the band's answer element and whether bias or atten
    // was asked; order keeps the bands in first-appearance order for the final pass.
    std::array<XMLElement*, channelParams::bandGroups> answered{};
    std::array<bool, channelParams::bandGroups> biasAsked{}, attenAsked{};
    std::array<int, channelParams::bandGroups> order{};
    size_t answeredCount = 0;
    for (const XMLElement* band = req->FirstChildElement("band"); band; band = band->NextSiblingElement("band")) {
        uint32_t b = 0;
        if (!readUnsigned(band, "idx", b))
            continue;
        // Bands before the out-of-range entry stay applied.
        if (b > lastBand)
            break;
        const int g = static_cast<int>(b);

        // Readings are taken once, when the band first appears and before that entry's changes;
        // answered[b] also serves as the seen mark.
        if (groupAnswer && !answered[b]) {
            XMLElement* ans = groupAnswer->InsertNewChildElement("band");
            ans->SetAttribute("idx", b);
            addText(ans, "activ", readingPair(ch.getBandActivityMin(g), ch.getBandActivityMedian(g)));
            double noise = ch.getBandNoiseLevel(g);
            addText(ans, "power", readingPair(noise, std::max(ch.getBandLevelPeak(g), noise)));
            answered[b] = ans;
            // Each band index enters order at most once, so answeredCount never exceeds
            // bandGroups.
            order[answeredCount++] = g;
        }

        const XMLElement* bias = band->FirstChildElement("bias");
        const XMLElement* atten = band->FirstChildElement("atten");
        double dB = 0;
        if (readNumber(bias, "dB", dB)) {
            ch.setBandBias(g, clampBias(dB));
            settingsChanged = true;
        }
        if (readNumber(atten, "dB", dB)) {
            ch.setBandAtten(g, clampAtten(dB));
            settingsChanged = true;
        }
        // In a chan, relative steps and answer bookkeeping are skipped.
        if (!groupAnswer)
            continue;
        if (readNumber(bias, "dB_r", dB)) {
            ch.adjustBandBias(g, clampDelta(dB));
            settingsChanged = true;
        }
        if (readNumber(atten, "dB_r", dB)) {
            ch.adjustBandAtten(g, clampDelta(dB));
            settingsChanged = true;
        }
        // OR-ed so that a repeated band still answers bias if any earlier entry asked for it.
        biasAsked[b] = biasAsked[b] || bias;
        attenAsked[b] = attenAsked[b] || atten;
    }
    // Final values are written after all entries, in first-appearance order: bands 3, 1, 3 give
    // answers for 3 and then 1, each with its ending settings.
    for (size_t i = 0; i < answeredCount; ++i) {
        const int g = order[i];
        if (biasAsked[size_t(g)])
            addDecibel(answered[size_t(g)], "bias", ch.getBandBias(g));
        if (attenAsked[size_t(g)])
            addDecibel(answered[size_t(g)], "atten", ch.getBandAtten(g));
    }
}
