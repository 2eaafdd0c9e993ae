// Audio routing and the sample rate.
#include "request/requestContext.h"
#include "request/requestValues.h"

#include <algorithm>
#include <string>

using tinyxml2::XMLElement;
using namespace requestValues;

namespace {

constexpr uint32_t lowestRate = 44000;
constexpr uint32_t highestRate = 100000;

}

void requestContext::handleIo()
{
    const XMLElement* req = command("io");
    // A context without the FPGA (fuzzing, benchmarks) has no routing to answer.
    if (!req || !audioIo || processors.empty())
        return;
    XMLElement* out = answer("io");
    audioIo->refresh();
    const audioStatus status = audioIo->getStatus();
    // The routing follows the PLL lock state read now, whatever the request
    // selects: set once, so that the audio is not reset twice in a request.
    audioIo->setIoSelect(status.pllLockSs || status.pllLockDs ? 1 : 0);
    out->SetAttribute("select", int(audioIo->getIoSelect()));

    int32_t rate = 0;
    if (readInt(req, "sampleRate", rate)) {
        // Negative rates count as the highest.
        const uint32_t fs = std::max(std::min(uint32_t(rate), highestRate), lowestRate);
        processors[0]->setSampleRate(double(fs));
    }
    out->SetAttribute("sampleRate", processors[0]->getSampleRate());
    const uint32_t version = audioIo->getVersion();
    out->SetAttribute("fpgaVersion",
                      (std::to_string(version & 0xFFFF) + "." + std::to_string(version >> 16)).c_str());

    if (req->FirstChildElement("aes")) {
        XMLElement* aes = out->InsertNewChildElement("aes");
        aes->SetAttribute("sampleRate", status.aesRate);
        aes->SetAttribute("error", int(status.aesErr));
        aes->SetAttribute("pllds", status.pllLockDs);
        aes->SetAttribute("pllss", status.pllLockSs);
    }
    responseRoot->InsertEndChild(out);
}
