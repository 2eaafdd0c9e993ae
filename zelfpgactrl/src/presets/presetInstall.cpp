#include "fileio/durableFile.h"
#include "presets/presetDump.h"
#include "presets/presetFile.h"

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Name of the directory inside the preset directory where an upload is
// unpacked: it matches no "P*" pattern, and being on the same file system
// its files can be renamed into place.
constexpr const char* stagingName = ".restore";

// Removes every entry of the staging directory (only regular files are ever
// put there), then the directory itself.
void removeStaging(const std::string& staging)
{
    if (DIR* d = ::opendir(staging.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                ::unlink((staging + "/" + name).c_str());
        }
        ::closedir(d);
    }
    ::rmdir(staging.c_str());
}

}  // namespace

bool installPresets(const std::string& dir, const presetArchive& archive)
{
    const std::string staging = dir + "/" + stagingName;
    // Left over from an interrupted restore, it holds nothing of value.
    removeStaging(staging);
    if (::mkdir(staging.c_str(), 0777) != 0)
        return false;
    for (const auto& [n, data] : archive.files) {
        if (!replaceFileDurably(staging, presetFileName(n), data)) {
            const int error = errno;
            removeStaging(staging);
            errno = error;
            return false;
        }
    }

    // From here on the new set replaces the old one, file by file: each file
    // is at every moment either absent, an old preset or a new one.
    int error = 0;
    const auto note = [&error](bool done) {
        if (!done && error == 0)
            error = errno;
    };
    for (unsigned n = 0; n < presetSlots; ++n) {
        const std::string name = presetFileName(n);
        if (archive.files.count(n))
            note(::rename((staging + "/" + name).c_str(), (dir + "/" + name).c_str()) == 0);
        else
            note(removeFile(dir, name));
    }
    note(syncDirectory(dir));
    removeStaging(staging);
    errno = error;
    return error == 0;
}
