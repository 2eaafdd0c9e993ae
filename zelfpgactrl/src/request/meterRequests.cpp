// The meter commands: mimeCh (all channels) and mimeGr (one channel's
// bands), packed as little-endian float32 blocks sent in base64.
#include "request/requestContext.h"
#include "request/requestValues.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

using tinyxml2::XMLElement;

namespace {

constexpr size_t firstValue = 4;
constexpr size_t valuesPerRecord = 6;
constexpr size_t recordSize = valuesPerRecord * sizeof(float);
// The channels the block has room for (and bits in its flag bytes).
constexpr size_t meteredChannels = (requestContext::meterBlockSize - firstValue) / recordSize;

// The target traps on unaligned access: every value goes in through memcpy,
// byte by byte in little-endian order whatever the host's order.
void putFloat(uint8_t* at, double value)
{
    const float f = static_cast<float>(value);
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    for (size_t i = 0; i < sizeof bits; ++i)
        at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void putRecord(uint8_t* at, const double (&values)[valuesPerRecord])
{
    for (size_t i = 0; i < valuesPerRecord; ++i)
        putFloat(at + i * sizeof(float), values[i]);
}

void setBit(uint8_t& byte, size_t bit, bool on)
{
    if (on)
        byte = static_cast<uint8_t>(byte | (1u << bit));
    else
        byte = static_cast<uint8_t>(byte & ~(1u << bit));
}

} // namespace

const char* requestContext::encode(const uint8_t* block, size_t size)
{
    // Standard base64 with "=" padding; the blocks fit encodedText.
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encodedText.data()), block, static_cast<int>(size));
    return encodedText.data();
}

void requestContext::handleMimeCh()
{
    const XMLElement* root = container();
    if (!root || !root->FirstChildElement("mimeCh"))
        return;

    const size_t metered = std::min(meteredChannels, static_cast<size_t>(std::max(channelCount, 0)));
    for (size_t i = 0; i < metered; ++i) {
        channelParams& ch = *channels[i];
        putRecord(&meterBlock[firstValue + recordSize * i], {ch.getBias(), ch.getAtten(), ch.getActivityMin(),
                                                            ch.getActivityMedian(), ch.getNoiseLevel(),
                                                            ch.getLevelPeak()});
        setBit(meterBlock[0], i, ch.getOn());
        setBit(meterBlock[1], i, ch.getLearn());
    }
    // Bit i of byte 2: channel i is linked with channel i + 1.
    for (size_t i = 0; i + 1 < metered; ++i) {
        uint32_t first = 0, last = 0;
        channels[i]->groupBounds(first, last);
        setBit(meterBlock[2], i, last > i);
    }
    meterBlock[3] = 0;

    responseRoot->InsertNewChildElement("mimeCh")->SetText(encode(meterBlock.data(), meterBlock.size()));
}

void requestContext::handleMimeGr()
{
    const XMLElement* root = container();
    if (!root || channelCount < 1)
        return;
    for (const XMLElement* req = root->FirstChildElement("mimeGr"); req; req = req->NextSiblingElement("mimeGr")) {
        if (answerFull())
            return;
        int32_t index = 0;
        if (!requestValues::readInt(req, "idx", index))
            continue;
        const int32_t idx = std::clamp(index, 0, channelCount - 1);
        channelParams& ch = *channels[static_cast<size_t>(idx)];

        XMLElement* ans = answer("mimeGr");
        ans->SetAttribute("idx", idx);
        for (int b = 0; b < channelParams::bandGroups; ++b)
            putRecord(&bandMeterBlock[firstValue + recordSize * static_cast<size_t>(b)],
                      {ch.getBandBias(b), ch.getBandAtten(b), ch.getBandActivityMin(b),
                       ch.getBandActivityMedian(b), ch.getBandNoiseLevel(b), ch.getBandLevelPeak(b)});
        ans->SetText(encode(bandMeterBlock.data(), bandMeterBlock.size()));
        appendCounted(ans);
    }
}
