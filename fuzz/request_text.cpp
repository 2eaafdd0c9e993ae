// The request text through both entry points of the request API, with a
// context over eight real learners. The first byte picks the path. Whatever
// was asked, the answer must parse, and every name in it must be one the
// answers can carry (valid UTF-8 of printable characters, at most 16 bytes).
#include "request/liveContext.h"
#include "zelchannelctrl/displayName.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Every name in the answer is one the answers can carry.
void checkNames(const tinyxml2::XMLElement* e)
{
    for (; e; e = e->NextSiblingElement()) {
        if (std::string(e->Name()) == "name")
            check(isDisplayName(e->GetText() ? e->GetText() : ""));
        checkNames(e->FirstChildElement());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static liveContext live;
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string out;
    if (data[0] & 1)
        live.context.panelRequest(text, out);
    else
        live.context.webRequest(text, out);
    if (out.empty())
        return 0;
    tinyxml2::XMLDocument answer;
    check(answer.Parse(out.data(), out.size()) == tinyxml2::XML_SUCCESS);
    checkNames(answer.RootElement());
    return 0;
}
