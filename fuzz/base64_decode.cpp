// Base64 text as the preset upload carries it (after "base64,"): whatever
// the decoder accepts must be within the upload limit and must come back
// unchanged through the standard encoder and the decoder again.
#include "presets/presetDump.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string upload = "data:application/gzip;base64," + std::string(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    if (!decodeUpload(upload, bytes))
        return 0;
    if (bytes.size() > maxDumpBytes)
        __builtin_trap();
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    text.pop_back();
    std::string again;
    if (!decodeUpload("base64," + text, again) || again != bytes)
        __builtin_trap();
    return 0;
}
