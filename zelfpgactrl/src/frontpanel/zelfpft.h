#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace tinyxml2 {
class XMLElement;
}

// Sends the front panel its firmware over the front-panel link. The link
// only carries request/answer pairs that the panel starts, so the transfer
// rides inside them: a request may carry one packet from the panel in an
// element `fw`, an answer one packet for the panel, both base64. The packets
// are TFTP's (octet mode, 512-byte blocks); the unit is the client that asks
// the panel to accept a write and then sends the file. Its write request
// carries two extra bytes after the opcode: the file size / 512, big-endian,
// low 16 bits.
//
// Used under requestMutex only: firmwareStep once per front-panel request,
// requestFirmware when a request asks for the image to be refreshed.
class zelfpft {
public:
    static constexpr int blockSize = 512;
    // A data packet; nothing the panel sends may be longer.
    static constexpr std::size_t maxPacket = 4 + blockSize;
    // Front-panel requests between two sendings of an unacknowledged packet.
    static constexpr int retryInterval = 10;
    // Sendings of one packet without its acknowledgement after which the
    // panel has lost the transfer (unplugged or restarted meanwhile): the
    // transfer starts over with its write request.
    static constexpr int maxResends = 5;

    enum : int { idle = 0, transferring = 1, finished = 2 };

    // The unit's image file, refreshed from the raw flash partition.
    zelfpft() : zelfpft("/home/root/zel8d_fp.bin", "/dev/mtd4") {}
    zelfpft(std::string imagePath, const std::string& flashPartition);
    ~zelfpft();
    zelfpft(const zelfpft&) = delete;
    zelfpft& operator=(const zelfpft&) = delete;

    // Opens name to send it: 0, or −1 when it cannot be opened.
    int openFile(const std::string& name);

    // The packet to send next into buffer (capacity at least maxPacket and
    // the request packet's length); its length, 0 when there is none.
    int nextPacket(uint8_t* buffer, std::size_t capacity);
    std::string nextPacketText();

    // A packet from the panel: 0 if it was taken, −1 if ignored. Only the
    // acknowledgement of the current block is taken.
    int receivePacket(const uint8_t* p, int count);

    // The per-request step: look for a valid image while idle, take the
    // panel's packet from the request's `fw`, and add the next packet to the
    // answer as `fw` (with its text's CRC-8 in `crc`) after a step forward,
    // or again every retryInterval requests while the panel does not answer,
    // from the start after maxResends such sendings.
    void firmwareStep(const tinyxml2::XMLElement* request, tinyxml2::XMLElement* response);

    // Refreshes the image from flash and starts over: any transfer in
    // progress ends, and the next front-panel request looks for the image.
    void requestFirmware();

    int state() const { return transferState; }

private:
    struct fileStamp {
        bool known = false;
        off_t size = 0;
        timespec modified {};
        ino_t inode = 0;
    };

    void closeFile();
    void stopTransfer();
    void lookForImage();

    const std::string imagePath;
    const std::string copyCommand;

    // The unit is the client and sends (a write request, then data); it
    // never opens a file that the panel names.
    static constexpr uint8_t direction = 1;
    int block = 0;
    bool started = false;
    int remaining = 0;
    bool active = false;
    std::string fileName;
    int file = -1;
    int retry = 0;
    int resends = 0;
    bool progress = false;
    int transferState = idle;
    // The image file as last found invalid: it is checked again only once it
    // has changed.
    fileStamp rejected;
};
