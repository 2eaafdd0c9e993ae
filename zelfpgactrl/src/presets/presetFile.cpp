/*
 * Turns preset files into parsed documents and back, and gives the text forms of dB settings and
 * learned data. printPreset ends its text with the NUL at which parsePreset stops, so a printed
 * document parses again without that byte.
 */
#include "presets/presetFile.h"

#include "zelchannelctrl/displayName.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

std::string presetFileName(unsigned n)
{
    return "P" + std::to_string(n);
}

std::string readPresetFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return text;
    text.resize(presetFileLimit);
    std::size_t got = 0;
    // read may return fewer bytes than asked. The loop goes on until it reaches the limit, end of
    // file (0) or an error (-1).
    while (got < presetFileLimit) {
        const ssize_t n = ::read(fd, &text[got], presetFileLimit - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Shrinks the string to what was read, so a 120-byte file gives 120 bytes.
    text.resize(got);
    return text;
}

tinyxml2::XMLElement* parsePreset(tinyxml2::XMLDocument& doc, const std::string& text)
{
    const std::size_t end = text.find('\0');
    // With no NUL the whole text is parsed; an empty text, or one that starts with NUL, gives
    // null.
    const std::size_t length = end == std::string::npos ? text.size() : end;
    if (length == 0 || doc.Parse(text.data(), length) != tinyxml2::XML_SUCCESS)
        return nullptr;
    tinyxml2::XMLNode* first = doc.FirstChild();
    // ToElement gives null when the first node is a declaration or a comment.
    return first ? first->ToElement() : nullptr;
}

std::string presetName(const tinyxml2::XMLElement* root)
{
    const tinyxml2::XMLElement* preset = root ? root->FirstChildElement("preset") : nullptr;
    const tinyxml2::XMLElement* name = preset ? preset->FirstChildElement("name") : nullptr;
    const char* text = name ? name->GetText() : nullptr;
    return text && isDisplayName(text) ? text : "";
}

std::string printPreset(const tinyxml2::XMLDocument& doc)
{
    tinyxml2::XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    // CStrSize() counts the printer's own terminating NUL: the file's one.
    return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize()));
}

std::string formatDecibels(double dB)
{
    char buf[64];
    // For example, -10 gives "-10.000000".
    std::snprintf(buf, sizeof buf, "%f", dB);
    return buf;
}

bool readDecibels(const tinyxml2::XMLElement* e, double& dB)
{
    // NaN would pass every clamp on its way into a learner: a value that is
    // not finite counts as absent.
    return e && e->QueryDoubleAttribute("dB", &dB) == tinyxml2::XML_SUCCESS && std::isfinite(dB);
}

std::string formatLearnedData(const std::vector<LearnedStats>& data)
{
    std::string text;
    // Reserves room for 16 characters per number, four numbers per record.
    text.reserve(data.size() * 4 * 16);
    char buf[32];
    for (const LearnedStats& s : data) {
        for (float v : {s.n1Noise, s.dNoise, s.n1Signal, s.dSignal}) {
            // Nine significant digits bring every float back unchanged when it is read.
            std::snprintf(buf, sizeof buf, "%.9g;", static_cast<double>(v));
            text += buf;
        }
    }
    return text;
}

bool parseLearnedData(const char* text, std::vector<LearnedStats>& data)
{
    float values[learnedRecords * 4];
    const char* p = text;
    const char* const end = text + std::strlen(text);
    for (float& v : values) {
        const std::from_chars_result r = std::from_chars(p, end, v);
        // r.ptr == end catches a final number that has no ";" after it.
        if (r.ec != std::errc() || r.ptr == end || *r.ptr != ';' || !std::isfinite(v))
            return false;
        p = r.ptr + 1;
    }
    // data is touched only after all 160 numbers have parsed, so a false result leaves it as it
    // was.
    data.resize(learnedRecords);
    for (std::size_t i = 0; i < learnedRecords; ++i)
        data[i] = {values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]};
    return true;
}
