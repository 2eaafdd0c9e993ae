#include "zelfpft.h"

#include "firmwareImage.h"
#include "frameCrc.h"
#include "logLine.h"
#include "process/runAndWait.h"

#include <base64/base64.h>
#include <tinyxml2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint8_t opData = 3;
constexpr uint8_t opAck = 4;
constexpr char mode[] = "octet";

} // namespace

zelfpft::zelfpft(std::string imagePath, const std::string& flashPartition)
    : imagePath(std::move(imagePath)), copyCommand("cat " + flashPartition + " > " + this->imagePath)
{
}

zelfpft::~zelfpft()
{
    closeFile();
}

void zelfpft::closeFile()
{
    if (file != -1)
        close(file);
    file = -1;
}

// Leaves nothing of a transfer behind: the next one starts with its request.
void zelfpft::stopTransfer()
{
    closeFile();
    block = 0;
    started = false;
    active = false;
    remaining = 0;
}

int zelfpft::openFile(const std::string& name)
{
    stopTransfer();
    fileName = name;
    file = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file == -1)
        return -1;
    struct stat status {};
    if (fstat(file, &status) != 0 || uint64_t(status.st_size) > firmwareImage::maxFileSize) {
        closeFile();
        return -1;
    }
    remaining = int(status.st_size);
    active = true;
    return 0;
}

int zelfpft::nextPacket(uint8_t* buffer, std::size_t capacity)
{
    assert(capacity >= maxPacket && capacity >= 4 + fileName.size() + 1 + sizeof mode);
    if (started && block != 0) {
        const int count = std::min(remaining, blockSize);
        const off_t offset = off_t(block - 1) * blockSize;
        buffer[0] = 0;
        buffer[1] = opData;
        buffer[2] = uint8_t(block >> 8);
        buffer[3] = uint8_t(block);
        // A file that changed under the transfer would reach the panel
        // truncated: drop the transfer and look for a valid image again.
        if (pread(file, buffer + 4, std::size_t(count), offset) != count) {
            stopTransfer();
            transferState = idle;
            return 0;
        }
        logLine("Remaining packets: " + std::to_string(remaining / blockSize));
        return 4 + count;
    }
    if (!active)
        return 0;
    const int sizeBlocks = remaining / blockSize;
    std::size_t length = 0;
    buffer[length++] = 0;
    buffer[length++] = direction + 1;
    buffer[length++] = uint8_t(sizeBlocks >> 8);
    buffer[length++] = uint8_t(sizeBlocks);
    std::memcpy(buffer + length, fileName.c_str(), fileName.size() + 1);
    length += fileName.size() + 1;
    std::memcpy(buffer + length, mode, sizeof mode);
    length += sizeof mode;
    started = true;
    return int(length);
}

std::string zelfpft::nextPacketText()
{
    std::vector<uint8_t> packet(std::max(maxPacket, 4 + fileName.size() + 1 + sizeof mode));
    const int length = nextPacket(packet.data(), packet.size());
    return base64Encode(packet.data(), std::size_t(length));
}

// Read and write requests from the panel are refused: the unit only ever
// sends its own image and never opens a file the panel names.
int zelfpft::receivePacket(const uint8_t* p, int count)
{
    if (!active || !started || count <= 3 || p[0] != 0 || p[1] != opAck)
        return -1;
    const int number = p[2] << 8 | p[3];
    if (number != block)
        return -1;
    if (number != 0) {
        // The acknowledged block was the last one when it held fewer than
        // 512 bytes; otherwise the next block follows (an empty one after a
        // file of a multiple of 512 bytes).
        if (remaining < blockSize) {
            stopTransfer();
            return 0;
        }
        remaining -= blockSize;
    }
    block = number + 1;
    return 0;
}

// A valid image found while idle starts a transfer. An invalid one is
// remembered and checked again only once it has changed, so that a bad file
// is not re-read at every request.
void zelfpft::lookForImage()
{
    struct stat status {};
    if (stat(imagePath.c_str(), &status) != 0)
        return;
    const fileStamp current { true, status.st_size, status.st_mtim, status.st_ino };
    if (rejected.known && rejected.size == current.size && rejected.inode == current.inode
        && rejected.modified.tv_sec == current.modified.tv_sec
        && rejected.modified.tv_nsec == current.modified.tv_nsec)
        return;
    if (!firmwareImage::isValid(imagePath.c_str()) || openFile(imagePath) != 0) {
        rejected = current;
        return;
    }
    rejected = {};
    transferState = transferring;
    progress = true;
}

void zelfpft::firmwareStep(const tinyxml2::XMLElement* request, tinyxml2::XMLElement* response)
{
    if (transferState == finished)
        return;
    if (transferState == transferring && !active) {
        transferState = finished;
        return;
    }
    if (transferState == idle) {
        lookForImage();
        if (transferState != transferring)
            return;
    }

    const tinyxml2::XMLElement* fw = request ? request->FirstChildElement("fw") : nullptr;
    const char* text = fw ? fw->GetText() : nullptr;
    // Longer texts cannot hold a packet the engine would take.
    if (text && std::strlen(text) <= (maxPacket + 2) / 3 * 4) {
        const std::vector<uint8_t> packet = base64Decode(text);
        const int before = block;
        receivePacket(packet.data(), int(packet.size()));
        progress = block != before;
    }

    if (retry != 0) {
        --retry;
        if (retry != 0 && !progress)
            return;
    }

    resends = progress ? 0 : resends + 1;
    if (resends > maxResends) {
        resends = 0;
        stopTransfer();
        transferState = idle;
        lookForImage();
        if (transferState != transferring)
            return;
    }
    retry = retryInterval;
    progress = false;
    const std::string packetText = nextPacketText();
    if (packetText.empty())
        return;
    tinyxml2::XMLElement* answer = response->InsertNewChildElement("fw");
    answer->SetText(packetText.c_str());
    answer->SetAttribute("crc", unsigned(frameCrc8(packetText.data(), packetText.size())));
}

void zelfpft::requestFirmware()
{
    stopTransfer();
    rejected = {};
    // Its exit status is of no use: a copy that failed leaves a file that
    // fails the image check. Not std::system: a shutdown asked for during
    // the copy must not be lost.
    (void)runShellAndWait(copyCommand);
    transferState = idle;
    retry = retryInterval;
}
