/*
 * Serializes the current channel state into preset XML and returns the printed text. Under a zel8d
 * root it writes a preset/name element carrying the slot number and the name. It then writes one
 * group per channel with the link flag, the learn and on switches, every band's bias and
 * attenuation in decibels, and the learned statistics as internalData text. These are the element
 * names applyPreset looks for.
 */
#include "presets/presetDocument.h"
#include "presets/presetFile.h"

std::string presetText(unsigned n, const std::string& name, const channelList& channels)
{
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("zel8d");
    doc.InsertEndChild(root);
    tinyxml2::XMLElement* preset = root->InsertNewChildElement("preset");
    tinyxml2::XMLElement* nameElement = preset->InsertNewChildElement("name");
    nameElement->SetAttribute("idx", n);
    nameElement->SetText(name.c_str());

    for (std::size_t c = 0; c < channels.size(); ++c) {
        channelParams& ch = *channels[c];
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        ch.groupBounds(first, last);
        tinyxml2::XMLElement* group = root->InsertNewChildElement("group");
        group->SetAttribute("idx", static_cast<unsigned>(c));
        // link is true when the group reaches past c, i.e. c is joined to c + 1: bounds 2..4 give
        // true for channels 2 and 3 and false for 4.
        group->SetAttribute("link", c < last);
        tinyxml2::XMLElement* zel = group->InsertNewChildElement("zel");
        zel->SetAttribute("learn", ch.getLearn());
        zel->SetAttribute("on", ch.getOn());
        // Every band group is written, so a recall sees a full set.
        for (int b = 0; b < channelParams::bandGroups; ++b) {
            tinyxml2::XMLElement* band = group->InsertNewChildElement("band");
            band->SetAttribute("idx", b);
            band->InsertNewChildElement("bias")->SetAttribute("dB", formatDecibels(ch.getBandBias(b)).c_str());
            band->InsertNewChildElement("atten")->SetAttribute("dB", formatDecibels(ch.getBandAtten(b)).c_str());
        }
        group->InsertNewChildElement("internalData")->SetText(formatLearnedData(ch.getLearnedData()).c_str());
    }
    return printPreset(doc);
}
