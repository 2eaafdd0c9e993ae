// The preset file: one compact XML document (no declaration, no line breaks)
// followed by one NUL byte.
//
//   <zel8d><preset><name idx="n">name</name></preset>
//     <group idx="c" link="true|false">        one per channel
//       <zel learn="true|false" on="true|false"/>
//       <band idx="b"><bias dB="%f"/><atten dB="%f"/></band>   six
//       <internalData>160 numbers, each ended by ";"</internalData>
//     </group> ...
//   </zel8d>
//
// internalData holds the channel's 40 learned records, field by field.
#pragma once

#include "learn/LearnedStats.h"

#include <tinyxml2.h>

#include <cstddef>
#include <string>
#include <vector>

constexpr unsigned presetSlots = 101;           // presets 0..100, 100 the autosave
constexpr std::size_t presetFileLimit = 32000;  // bytes read of a preset file
constexpr std::size_t learnedRecords = 40;      // LearnedStats per channel

// "Pn": the name of preset n's file in the preset directory.
std::string presetFileName(unsigned n);

// Up to the first presetFileLimit bytes of the file at path; empty when it is
// missing, unreadable or empty.
std::string readPresetFile(const std::string& path);

// Parses text up to its first NUL (entities processed, whitespace kept) and
// returns the document's first node as the root element: null when the text
// does not parse or starts with anything else (a declaration, a comment).
tinyxml2::XMLElement* parsePreset(tinyxml2::XMLDocument& doc, const std::string& text);

// The text of root -> preset -> name, or "" when any of them is missing or
// the text is not a display name (displayName.h): a bad name in a file or an
// upload must not reach the list answers.
std::string presetName(const tinyxml2::XMLElement* root);

// The document printed compactly, with its terminating NUL.
std::string printPreset(const tinyxml2::XMLDocument& doc);

// A dB setting as "%f".
std::string formatDecibels(double dB);
// A dB attribute that is present and finite.
bool readDecibels(const tinyxml2::XMLElement* e, double& dB);

// Every float as "%.9g" followed by ";": printed and read back, each value
// is the same float.
std::string formatLearnedData(const std::vector<LearnedStats>& data);
// Exactly learnedRecords records of "number;" (either "%f" or "%.9g"), in
// field order. False when a number is missing, does not parse, is not
// finite, or lacks its ";". Text after the last ";" is ignored.
bool parseLearnedData(const char* text, std::vector<LearnedStats>& data);
