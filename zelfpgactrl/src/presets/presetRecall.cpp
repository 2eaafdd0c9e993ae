/*
 * Applies a parsed preset document to the live channel objects. applyPreset walks each group
 * element and resolves its idx to a channel. For that channel it sets the on switch and the link
 * to the next channel, applies each band's bias and attenuation through applyBands, and then sets
 * the learning state from the internalData text. Groups with a missing or out-of-range idx are
 * skipped. Decibel values are clamped to the bias and attenuation ranges before they reach the
 * channel.
 */
#include "presets/presetDocument.h"
#include "presets/presetFile.h"
#include "learn/settings.h"

#include <cstdint>

namespace {

// The band groups of one preset group: stops at a band idx above 5.
void applyBands(const tinyxml2::XMLElement* group, channelParams& ch)
{
    for (const tinyxml2::XMLElement* band = group->FirstChildElement("band"); band;
         band = band->NextSiblingElement("band")) {
        unsigned b = 0;
        // A band without a readable idx is skipped rather than ending the list.
        if (band->QueryUnsignedAttribute("idx", &b) != tinyxml2::XML_SUCCESS)
            continue;
        if (b >= static_cast<unsigned>(channelParams::bandGroups))
            return;
        double dB = 0.0;
        // Bias and atten are applied independently, so a band may carry just one of them; each
        // value is clamped before it is set.
        if (readDecibels(band->FirstChildElement("bias"), dB))
            ch.setBandBias(static_cast<int>(b), clampRange(dB, biasMin, biasMax));
        if (readDecibels(band->FirstChildElement("atten"), dB))
            ch.setBandAtten(static_cast<int>(b), clampRange(dB, attenMin, attenMax));
    }
}

}  // namespace

void applyPreset(const tinyxml2::XMLElement* root, const channelList& channels)
{
    if (!root)
        return;
    for (const tinyxml2::XMLElement* group = root->FirstChildElement("group"); group;
         group = group->NextSiblingElement("group")) {
        unsigned idx = 0;
        // A missing idx, or one at or past the channel count, skips the group, so channels[idx]
        // below is always in range.
        if (group->QueryUnsignedAttribute("idx", &idx) != tinyxml2::XML_SUCCESS || idx >= channels.size())
            continue;
        channelParams& ch = *channels[idx];
        const tinyxml2::XMLElement* zel = group->FirstChildElement("zel");

        bool on = false;
        if (zel && zel->QueryBoolAttribute("on", &on) == tinyxml2::XML_SUCCESS)
            ch.setOn(on);

        bool link = false;
        // The link attribute is used only when a next channel exists; without the attribute the
        // current link state is left as it is.
        if (idx + 1 < channels.size() && group->QueryBoolAttribute("link", &link) == tinyxml2::XML_SUCCESS) {
            if (link)
                ch.link(idx, idx + 1);
            else
                ch.unlink(idx, idx + 1);
        }

        applyBands(group, ch);

        const tinyxml2::XMLElement* data = group->FirstChildElement("internalData");
        const char* text = data ? data->GetText() : nullptr;
        if (!text || !*text)
            return;

        // learn stays false when zel or its learn attribute is missing, so setLearn always runs
        // once internalData has text.
        bool learn = false;
        if (zel)
            zel->QueryBoolAttribute("learn", &learn);
        ch.setLearn(learn);
        if (learn) {
            // With learning on, the stored statistics are not loaded; learning restarts instead.
            ch.restartLearning();
            continue;
        }
        std::vector<LearnedStats> learned;
        if (!parseLearnedData(text, learned))
            return;
        ch.setLearnedData(learned);
    }
}
