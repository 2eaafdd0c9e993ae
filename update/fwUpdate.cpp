#include "fwUpdate.h"
#include "fileio/writeAll.h"
#include "process/runAndWait.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A gzip stream starts with these two bytes; only such a message is taken
// for the archive, so that a stray message cannot start the installation
// (and use up the one install of this run).
bool looksLikeGzip(const std::string& message)
{
    return message.size() >= 2 && static_cast<unsigned char>(message[0]) == 0x1f &&
           static_cast<unsigned char>(message[1]) == 0x8b;
}

} // namespace

fwUpdate::~fwUpdate()
{
    if (scriptThread.joinable())
        scriptThread.join();
}

std::string fwUpdate::handleMessage(const std::string& message)
{
    switch (state.load()) {
    case 0:
        if (message == "wsopen")
            return fileInput;
        if (!looksLikeGzip(message))
            return " ";
        return receiveArchive(message);
    case 1:
        return "";
    case 2:
        return statusText();
    default:
        return statusText() + finishedText;
    }
}

std::string fwUpdate::receiveArchive(const std::string& message)
{
    // A fresh file, readable by root alone, never written through a link
    // someone left at the path.
    if (::unlink(archivePath) != 0 && errno != ENOENT)
        return hostErrorText;
    int fd = ::open(archivePath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return hostErrorText;
    bool written = writeAll(fd, message);
    if (::close(fd) != 0)
        written = false;
    if (!written) {
        ::unlink(archivePath);
        return hostErrorText;
    }
    state = 1;
    scriptThread = std::thread(&fwUpdate::runScript, this);
    return uploadedText;
}

void fwUpdate::runScript()
{
    state = 2;
    // The script reports through the status file; its exit status says
    // nothing more. Run without std::system, which would make a shutdown
    // asked for meanwhile go unnoticed.
    (void)runAndWait({"rm", statusPath});
    (void)runShellAndWait(scriptCommand);
    // Up to 64 MiB that would otherwise stay in the home folder for good.
    ::unlink(archivePath);
    state = 3;
}

std::string fwUpdate::statusText()
{
    int fd = ::open(statusPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return " ";
    std::string bytes(statusShown, '\0');
    size_t got = 0;
    while (got < statusShown) {
        ssize_t n = ::read(fd, &bytes[got], statusShown - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    bytes.resize(bytes.find('\0') == std::string::npos ? got : bytes.find('\0'));
    return "<p>" + bytes + "</p>";
}
