// From the channels to a preset document and back.
#pragma once

#include "zelchannelctrl/channelParams.h"

#include <tinyxml2.h>

#include <memory>
#include <string>
#include <vector>

using channelList = std::vector<std::shared_ptr<channelParams>>;

// The bytes of preset file n named `name`: every channel's link to its right
// neighbour, on and learn switches, band-group bias and attenuation, and
// learned data.
std::string presetText(unsigned n, const std::string& name, const channelList& channels);

// Applies a preset's groups to the channels in document order. A group
// without a valid idx is skipped; bands stop at an idx above 5; a group
// without internalData, or with learned data that does not parse, ends the
// recall there (what was applied stays). Learning on restarts the learner
// instead of loading the learned data.
void applyPreset(const tinyxml2::XMLElement* root, const channelList& channels);
