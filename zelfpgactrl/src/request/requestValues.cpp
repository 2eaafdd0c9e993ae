/*
 * Turns attribute text into numbers and numbers into answer text. readInt and readUnsigned share
 * readDecimal, which checks that a digit starts the number and then uses strtoll. They also share
 * readInteger, which clamps the long long to the target type. readBool tries the same decimal form
 * before the two words. readNumber uses strtod and rejects anything not finite. twoDecimal cuts
 * the "%f" text, and readingPair joins two such texts.
 */
#include "request/requestValues.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace requestValues {

namespace {

// Leading white space, an optional sign and at least one decimal digit, as
// "%d" reads them; what follows the digits is ignored. Saturates to the
// range of long long.
bool readDecimal(const char* text, long long& out)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // A digit must come right after the sign. "+ 5" and "-x" fail, while "  -7kg" reads -7.
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return false;
    out = std::strtoll(p, nullptr, 10); // saturates on overflow
    return true;
}

template <typename T>
bool readInteger(const tinyxml2::XMLElement* el, const char* name, T& out)
{
    const char* text = el ? el->Attribute(name) : nullptr;
    long long v = 0;
    if (!text || !readDecimal(text, v))
        return false;
    // Out-of-range values are clamped, never wrapped. "-1" as uint32_t gives 0, and "99999999999"
    // as int32_t gives 2147483647.
    if (v < static_cast<long long>(std::numeric_limits<T>::min()))
        out = std::numeric_limits<T>::min();
    else if (v > static_cast<long long>(std::numeric_limits<T>::max()))
        out = std::numeric_limits<T>::max();
    else
        out = static_cast<T>(v);
    return true;
}

} // namespace

bool readInt(const tinyxml2::XMLElement* el, const char* name, int32_t& out)
{
    return readInteger(el, name, out);
}

bool readUnsigned(const tinyxml2::XMLElement* el, const char* name, uint32_t& out)
{
    return readInteger(el, name, out);
}

bool readNumber(const tinyxml2::XMLElement* el, const char* name, double& out)
{
    const char* text = el ? el->Attribute(name) : nullptr;
    if (!text)
        return false;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // strtod accepts "nan" and "inf", and overflows "1e999" to infinity. isfinite turns all of
    // these away, so they count as absent.
    if (end == text || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool readBool(const tinyxml2::XMLElement* el, const char* name, bool& out)
{
    const char* text = el ? el->Attribute(name) : nullptr;
    if (!text)
        return false;
    long long v = 0;
    if (readDecimal(text, v)) {
        out = v != 0;
        return true;
    }
    // The words are matched exactly and case-sensitively: "True" fails. Decimal text was tried
    // first, so "1" and " 0" work as well.
    if (std::strcmp(text, "true") == 0 || std::strcmp(text, "false") == 0) {
        out = text[0] == 't';
        return true;
    }
    return false;
}

std::string twoDecimal(double v)
{
    // "%f" of the largest double is 316 characters: the buffer holds any.
    char text[400];
    int n = std::snprintf(text, sizeof text, "%f", v);
    // A negative snprintf result yields an empty string.
    std::string s(text, n > 0 ? static_cast<size_t>(n) : 0);
    size_t point = s.find('.');
    // "%f" prints six decimals, so any finite value has the two digits to keep. "nan" and "inf"
    // have no point and pass unchanged.
    if (point != std::string::npos && s.size() >= point + 3)
        s.resize(point + 3);
    return s;
}

std::string readingPair(double a, double b)
{
    return twoDecimal(a) + " " + twoDecimal(b);
}

} // namespace requestValues
