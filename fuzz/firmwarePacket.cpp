// Packets from the front panel into a running firmware transfer: each
// packet (one length byte, then its bytes) goes either straight to
// receivePacket or, base64-encoded or as raw text, through firmwareStep's
// `fw` element; every packet the engine produces must fit its buffer.
#include "firmwareFile.h"
#include "zelfpft.h"

#include <base64/base64.h>
#include <tinyxml2.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string imagePath;

void removeImage()
{
    unlink(imagePath.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    imagePath = "/tmp/zelfp-fuzz-" + std::to_string(getpid()) + ".bin";
    const std::vector<uint8_t> file = makeFirmwareFile(1500, 1000, 100);
    FILE* out = std::fopen(imagePath.c_str(), "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0)
        std::abort();
    std::atexit(removeImage);
    // The engine logs a line per data block.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    zelfpft transfer(imagePath, "/nonexistent");
    tinyxml2::XMLDocument response;
    tinyxml2::XMLElement* root = response.NewElement("zel8d");
    response.InsertFirstChild(root);
    tinyxml2::XMLDocument request;
    tinyxml2::XMLElement* container = request.NewElement("r");
    request.InsertFirstChild(container);
    transfer.firmwareStep(container, root);

    std::size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        const std::size_t wanted = control & 0x3F;
        const std::size_t n = wanted < size - at ? wanted : size - at;
        const uint8_t* p = data + at;
        at += n;
        switch (control >> 6) {
        case 0: {
            transfer.receivePacket(p, int(n));
            uint8_t buffer[zelfpft::maxPacket + 64];
            const int length = transfer.nextPacket(buffer, sizeof buffer);
            if (length < 0 || std::size_t(length) > sizeof buffer)
                std::abort();
            break;
        }
        case 1:
        case 2: {
            tinyxml2::XMLElement* fw = container->InsertNewChildElement("fw");
            const std::string text = (control >> 6) == 1 ? base64Encode(p, n)
                                                         : std::string(reinterpret_cast<const char*>(p), n);
            fw->SetText(text.c_str());
            root->DeleteChildren();
            transfer.firmwareStep(container, root);
            container->DeleteChildren();
            break;
        }
        default:
            root->DeleteChildren();
            transfer.firmwareStep(nullptr, root);
        }
    }
    return 0;
}
