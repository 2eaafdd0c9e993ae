// Arbitrary bytes as an uploaded preset archive. The first byte chooses the
// layer: the whole upload (data URL, base64, gzip, tar), or the gzip'd tar
// alone, which base64 would otherwise keep the fuzzer from shaping. What
// passes must be exactly what may be unpacked.
#include "presets/presetDump.h"
#include "presets/presetFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::map<unsigned, std::string> files;
    bool accepted = false;
    if (data[0] & 1) {
        presetArchive archive;
        accepted = readUpload(input, archive);
        files = archive.files;
        check(!accepted || archive.compressed.size() <= maxDumpBytes);
    } else {
        accepted = readPresetTar(input, files);
    }
    check(!accepted || !files.empty());
    for (const auto& [n, bytes] : files)
        check(n < presetSlots && bytes.size() <= presetFileLimit);
    return 0;
}
