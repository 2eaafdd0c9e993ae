/*
 * Replaces a file by writing a hidden temporary sibling, syncing it, renaming it over the target
 * and then syncing the directory. removeFile counts a missing file as removed.
 */
#include "fileio/durableFile.h"
#include "fileio/writeAll.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool syncDirectory(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool replaceFileDurably(const std::string& dir, const std::string& name, const std::string& data,
                        std::optional<mode_t> exactMode)
{
    const std::string path = dir + "/" + name;
    // For dir "/etc" and name "a.conf" the temporary is "/etc/.a.conf.new". O_TRUNC discards
    // anything left there by an earlier failed attempt.
    const std::string temporary = dir + "/." + name + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd == -1)
        return false;
    // fchmod runs only when exactMode is given. The fsync comes before the rename so the renamed
    // file already holds its data.
    bool written = (!exactMode || ::fchmod(fd, *exactMode) == 0) && writeAll(fd, data) && ::fsync(fd) == 0;
    // errno is saved because close and unlink may overwrite it, so the caller sees the first
    // failure.
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    // The rename lasts only once the directory entry is synced. A failure here returns false but
    // leaves the new file in place.
    return syncDirectory(dir);
}

bool removeFile(const std::string& dir, const std::string& name)
{
    const std::string path = dir + "/" + name;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}
