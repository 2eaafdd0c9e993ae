// The request text through both entry points of the request API, with a
// context over eight real learners. The first byte picks the path.
#include "request/liveContext.h"

#include <cstddef>
#include <cstdint>
#include <string>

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
    return 0;
}
