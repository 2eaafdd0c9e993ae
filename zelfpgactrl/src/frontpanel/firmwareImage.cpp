/*
 * Checks a front-panel firmware file by reading it from front to back through one descriptor:
 * header one, image one, header two, image two, each read continuing where the last one stopped.
 * readOnlyFile owns the descriptor and closes it on every return path. readFully retries
 * interrupted reads and treats end of file as failure, so a file shorter than a header or image it
 * declares fails the check. The size limits are tested before each image is read, so a CRC pass
 * never runs beyond what the file's length allows.
 */
#include "firmwareImage.h"

#include "frameCrc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace firmwareImage {
namespace {

class readOnlyFile {
public:
    explicit readOnlyFile(const char* path) : fd(open(path, O_RDONLY | O_CLOEXEC)) {}
    ~readOnlyFile()
    {
        if (fd != -1)
            close(fd);
    }
    readOnlyFile(const readOnlyFile&) = delete;
    readOnlyFile& operator=(const readOnlyFile&) = delete;

    bool isOpen() const { return fd != -1; }

    uint64_t length() const
    {
        struct stat status {};
        // A failed fstat gives length 0. That makes the first size check in isValid fail, since at
        // least 32 bytes are always required.
        return fstat(fd, &status) == 0 ? uint64_t(status.st_size) : 0;
    }

    // Exactly size bytes, or false.
    bool readFully(void* into, std::size_t size)
    {
        auto* bytes = static_cast<char*>(into);
        while (size > 0) {
            const ssize_t n = read(fd, bytes, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes += n;
            size -= std::size_t(n);
        }
        return true;
    }

private:
    int fd;
};

struct header {
    uint32_t size;
    uint8_t crc;
    uint32_t tag;
};

bool readHeader(readOnlyFile& file, header& h)
{
    uint8_t raw[headerSize];
    if (!file.readFully(raw, sizeof raw))
        return false;
    // Little-endian from bytes 4 to 7; for example, bytes 00 10 00 00 give 4096.
    h.size = uint32_t(raw[4]) | uint32_t(raw[5]) << 8 | uint32_t(raw[6]) << 16 | uint32_t(raw[7]) << 24;
    h.crc = raw[9];
    h.tag = uint32_t(raw[12]) | uint32_t(raw[13]) << 8 | uint32_t(raw[14]) << 16 | uint32_t(raw[15]) << 24;
    return true;
}

bool imageMatches(readOnlyFile& file, uint32_t size, uint8_t expected)
{
    frameCrc crc;
    char chunk[4096];
    while (size > 0) {
        const std::size_t n = size < sizeof chunk ? size : sizeof chunk;
        if (!file.readFully(chunk, n))
            return false;
        crc.update(chunk, n);
        size -= uint32_t(n);
    }
    return crc.value() == expected;
}

} // namespace

bool isValid(const char* path)
{
    readOnlyFile file(path);
    if (!file.isOpen())
        return false;
    const uint64_t length = file.length();
    if (length > maxFileSize)
        return false;
    header first {}, second {};
    if (!readHeader(file, first))
        return false;
    const uint64_t size1 = first.size;
    // Widened to 64 bits so that a declared size near 4 GiB cannot wrap. With size1 = 1000, the
    // file must hold at least 1032 bytes: both headers and image one, before header two is read.
    if (size1 + 2 * headerSize >= imagesLimit || 2 * headerSize + size1 > length)
        return false;
    if (!imageMatches(file, first.size, first.crc))
        return false;
    if (!readHeader(file, second))
        return false;
    const uint64_t size2 = second.size;
    if (size1 + size2 + 2 * headerSize >= imagesLimit || 2 * headerSize + size1 + size2 > length)
        return false;
    if (!imageMatches(file, second.size, second.crc))
        return false;
    // A zero tag in either header rejects the file even when both CRCs match.
    return first.tag != 0 && second.tag != 0;
}

} // namespace firmwareImage
