#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <string>

// Reading request attributes and writing answer values. A reader returns
// false, leaving `out` alone, when the attribute is absent or its text is
// not a value of its kind; such an attribute counts as absent.
namespace requestValues {

// Decimal only ("0x10" reads as 0), saturated to the type, never wrapped:
// "-1" as unsigned reads as 0.
bool readInt(const tinyxml2::XMLElement* el, const char* name, int32_t& out);
bool readUnsigned(const tinyxml2::XMLElement* el, const char* name, uint32_t& out);
// A finite number: "nan" and "inf" count as absent, so that no clamp lets
// them through into the learners.
bool readNumber(const tinyxml2::XMLElement* el, const char* name, double& out);
// An integer (non-zero is true) or the words "true" and "false".
bool readBool(const tinyxml2::XMLElement* el, const char* name, bool& out);

// The number printed with "%f" and cut two characters after the point, not
// rounded: 3.456789 gives "3.45", -20 gives "-20.00"; "nan" and "inf" stay.
std::string twoDecimal(double v);
// Two numbers in the two-decimal form joined by one space.
std::string readingPair(double a, double b);

} // namespace requestValues
