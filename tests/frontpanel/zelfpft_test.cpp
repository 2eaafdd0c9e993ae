// The firmware transfer as the front panel sees it through firmwareStep:
// packets in the `fw` elements of requests and answers.
#include "zelfpft.h"

#include "firmwareFile.h"
#include "frameCrc.h"
#include "scratchDir.h"
#include "support/sigintCounter.h"

#include <base64/base64.h>
#include <tinyxml2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using packet = std::vector<uint8_t>;

packet ack(int block)
{
    return { 0, 4, uint8_t(block >> 8), uint8_t(block) };
}

bool isData(const packet& p, int block)
{
    return p.size() >= 4 && p[0] == 0 && p[1] == 3 && (p[2] << 8 | p[3]) == block;
}

bool isWriteRequest(const packet& p)
{
    return p.size() > 4 && p[0] == 0 && p[1] == 2;
}

// One front-panel request through firmwareStep: its `fw` text (none when
// empty), and the packet the answer carries (empty when none).
packet step(zelfpft& transfer, const std::string& fwText)
{
    tinyxml2::XMLDocument request;
    tinyxml2::XMLElement* container = request.NewElement("r");
    request.InsertFirstChild(container);
    if (!fwText.empty())
        container->InsertNewChildElement("fw")->SetText(fwText.c_str());
    tinyxml2::XMLDocument response;
    tinyxml2::XMLElement* root = response.NewElement("zel8d");
    response.InsertFirstChild(root);
    transfer.firmwareStep(container, root);
    const tinyxml2::XMLElement* fw = root->FirstChildElement("fw");
    if (!fw)
        return {};
    const std::string text = fw->GetText() ? fw->GetText() : "";
    EXPECT_EQ(fw->UnsignedAttribute("crc", 999), frameCrc8(text.data(), text.size())) << text;
    return base64Decode(text);
}


packet step(zelfpft& transfer, const packet& fromPanel = {})
{
    return step(transfer, fromPanel.empty() ? std::string() : base64Encode(fromPanel.data(), fromPanel.size()));
}

class FirmwareTransfer : public testing::Test {
protected:
    // A valid firmware file of exactly `size` bytes at the image path.
    std::vector<uint8_t> placeImage(std::size_t size, uint32_t seed = 1)
    {
        const std::vector<uint8_t> file = makeFirmwareFile(uint32_t(size - 32) / 2,
                                                           uint32_t(size - 32) - uint32_t(size - 32) / 2, 0, seed);
        dir.write("zel8d_fp.bin", file);
        return file;
    }

    // Plays the panel until the transfer ends: acknowledges the request and
    // every block at once. Returns the received bytes; blockSizes gets the
    // data sizes in order.
    std::vector<uint8_t> receive(zelfpft& transfer, std::vector<std::size_t>& blockSizes)
    {
        std::vector<uint8_t> received;
        packet reply;
        for (int requests = 0; requests < 1000 && transfer.state() != zelfpft::finished; ++requests) {
            const packet p = step(transfer, reply);
            reply.clear();
            if (isWriteRequest(p)) {
                reply = ack(0);
            } else if (!p.empty()) {
                const int block = p[2] << 8 | p[3];
                EXPECT_TRUE(isData(p, int(blockSizes.size()) + 1)) << "block " << block;
                blockSizes.push_back(p.size() - 4);
                received.insert(received.end(), p.begin() + 4, p.end());
                reply = ack(block);
            }
        }
        return received;
    }

    scratchDir dir;
    const std::string imagePath = dir.path + "/zel8d_fp.bin";
    const std::string flashPath = dir.path + "/mtd4";
    zelfpft transfer { imagePath, flashPath };
};

TEST_F(FirmwareTransfer, SendsEveryByteTheLastBlockShort)
{
    const struct {
        std::size_t size;
        std::vector<std::size_t> blocks;
    } cases[] = {
        { 300, { 300 } },
        { 512, { 512, 0 } },
        { 700, { 512, 188 } },
        { 1024, { 512, 512, 0 } },
        { 1300, { 512, 512, 276 } },
    };
    for (const auto& c : cases) {
        zelfpft fresh(imagePath, flashPath);
        const std::vector<uint8_t> file = placeImage(c.size);
        std::vector<std::size_t> blocks;
        EXPECT_EQ(receive(fresh, blocks), file) << c.size;
        EXPECT_EQ(blocks, c.blocks) << c.size;
        EXPECT_EQ(fresh.state(), zelfpft::finished);
        EXPECT_TRUE(step(fresh).empty()) << "nothing more once finished";
    }
}

TEST_F(FirmwareTransfer, WriteRequestCarriesNameModeAndSizeBytes)
{
    placeImage(1300);
    const packet request = step(transfer);
    std::vector<uint8_t> expected { 0, 2, 0, 2 };
    expected.insert(expected.end(), imagePath.begin(), imagePath.end());
    expected.push_back(0);
    for (const char c : std::string("octet"))
        expected.push_back(uint8_t(c));
    expected.push_back(0);
    EXPECT_EQ(request, expected);
    EXPECT_EQ(transfer.state(), zelfpft::transferring);
}

TEST_F(FirmwareTransfer, UnacknowledgedPacketGoesOutAgainOnTheTenthRequest)
{
    placeImage(1300);
    ASSERT_TRUE(isWriteRequest(step(transfer)));
    // The request packet too is repeated until block 0 is acknowledged.
    for (int i = 1; i < 10; ++i)
        EXPECT_TRUE(step(transfer).empty()) << i;
    ASSERT_TRUE(isWriteRequest(step(transfer)));
    ASSERT_TRUE(isData(step(transfer, ack(0)), 1));

    // An old acknowledgement, foreign packets and malformed texts are no
    // step forward: block 1 returns on the tenth request after its sending.
    const std::string ignored[] = {
        base64Encode(ack(0).data(), 4),
        base64Encode(ack(2).data(), 4),
        "AAQAA",            // 5 characters
        "AAQAAQ=",          // 7 characters
        "AAQA*Q==",         // outside the alphabet
        std::string(700, 'A'), // longer than any packet
        "",
    };
    int requests = 0;
    for (const std::string& text : ignored) {
        EXPECT_TRUE(step(transfer, text).empty()) << text;
        ++requests;
    }
    while (++requests < 10)
        EXPECT_TRUE(step(transfer).empty());
    EXPECT_TRUE(isData(step(transfer), 1));
    EXPECT_TRUE(isData(step(transfer, ack(1)), 2)) << "the acknowledgement moves it on at once";
}

TEST_F(FirmwareTransfer, APanelThatLostTheTransferGetsItFromTheStartAfterFiveResends)
{
    const std::vector<uint8_t> file = placeImage(1300);
    ASSERT_TRUE(isWriteRequest(step(transfer)));
    ASSERT_TRUE(isData(step(transfer, ack(0)), 1));
    // Unplugged: block 1 goes out again every tenth request, five times,
    // then the transfer starts over with its request.
    std::vector<int> resent;
    for (int request = 1; request <= 60; ++request) {
        const packet p = step(transfer);
        if (isData(p, 1))
            resent.push_back(request);
        else
            EXPECT_TRUE(p.empty() || (request == 60 && isWriteRequest(p))) << request;
        if (isWriteRequest(p))
            break;
    }
    EXPECT_EQ(resent, (std::vector<int>{10, 20, 30, 40, 50}));
    std::vector<std::size_t> blocks;
    EXPECT_EQ(receive(transfer, blocks), file) << "the new panel takes the whole image";
}

TEST_F(FirmwareTransfer, ReadAndWriteRequestsFromThePanelAreRefused)
{
    placeImage(1300);
    ASSERT_TRUE(isWriteRequest(step(transfer)));
    ASSERT_TRUE(isData(step(transfer, ack(0)), 1));
    for (const uint8_t opcode : { 1, 2 }) {
        packet request { 0, opcode };
        for (const char c : std::string("/etc/shadow"))
            request.push_back(uint8_t(c));
        request.push_back(0);
        for (const char c : std::string("octet"))
            request.push_back(uint8_t(c));
        request.push_back(0);
        EXPECT_EQ(transfer.receivePacket(request.data(), int(request.size())), -1);
        EXPECT_TRUE(step(transfer, request).empty());
    }
    // The transfer in progress is untouched: block 1's acknowledgement still
    // brings block 2 of the image.
    const packet block2 = step(transfer, ack(1));
    ASSERT_TRUE(isData(block2, 2));
    EXPECT_EQ(block2.size(), 4u + 512);
}

TEST_F(FirmwareTransfer, AFileThatShrinksUnderTheTransferIsNotSentCutShort)
{
    placeImage(1300);
    ASSERT_TRUE(isWriteRequest(step(transfer)));
    ASSERT_TRUE(isData(step(transfer, ack(0)), 1));
    ASSERT_EQ(truncate(imagePath.c_str(), 600), 0);
    // Block 2 can no longer be read whole: the transfer ends and the file,
    // now invalid, is not sent again.
    EXPECT_TRUE(step(transfer, ack(1)).empty());
    EXPECT_EQ(transfer.state(), zelfpft::idle);
    EXPECT_TRUE(step(transfer).empty());
}

TEST_F(FirmwareTransfer, StaysIdleWithoutAValidImageAndRechecksOnlyAChangedOne)
{
    EXPECT_TRUE(step(transfer).empty());
    EXPECT_EQ(transfer.state(), zelfpft::idle);

    std::vector<uint8_t> file = placeImage(700);
    file[9] ^= 1;
    dir.write("zel8d_fp.bin", file);
    struct stat before {};
    ASSERT_EQ(stat(imagePath.c_str(), &before), 0);
    EXPECT_TRUE(step(transfer).empty());

    // Same size and time: not read again, so a repair that keeps both goes
    // unseen...
    file[9] ^= 1;
    dir.write("zel8d_fp.bin", file);
    const timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(utimensat(AT_FDCWD, imagePath.c_str(), times, 0), 0);
    EXPECT_TRUE(step(transfer).empty());
    EXPECT_EQ(transfer.state(), zelfpft::idle);
    // ...until the file is touched.
    const timespec later[2] = { before.st_atim, { before.st_mtim.tv_sec + 1, 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, imagePath.c_str(), later, 0), 0);
    EXPECT_TRUE(isWriteRequest(step(transfer)));
}

TEST_F(FirmwareTransfer, RequestFirmwareReArmsAFinishedOrRunningTransfer)
{
    const std::vector<uint8_t> first = placeImage(700, 1);
    std::vector<std::size_t> blocks;
    ASSERT_EQ(receive(transfer, blocks), first);
    ASSERT_EQ(transfer.state(), zelfpft::finished);

    // The flash partition holds a new image: it is copied and sent.
    const std::vector<uint8_t> second = makeFirmwareFile(500, 700, 300, 2);
    dir.write("mtd4", second);
    transfer.requestFirmware();
    EXPECT_EQ(transfer.state(), zelfpft::idle);
    blocks.clear();
    EXPECT_EQ(receive(transfer, blocks), second);

    // In the middle of a transfer it starts over with the write request.
    transfer.requestFirmware();
    ASSERT_TRUE(isWriteRequest(step(transfer)));
    ASSERT_TRUE(isData(step(transfer, ack(0)), 1));
    ASSERT_TRUE(isData(step(transfer, ack(1)), 2));
    transfer.requestFirmware();
    EXPECT_TRUE(isWriteRequest(step(transfer)));
    EXPECT_TRUE(step(transfer, ack(2)).empty()) << "an acknowledgement of the old transfer is ignored";

    // A partition that cannot be read leaves an empty file: no transfer.
    std::filesystem::remove(flashPath);
    transfer.requestFirmware();
    EXPECT_TRUE(step(transfer).empty());
    EXPECT_EQ(transfer.state(), zelfpft::idle);
}

TEST_F(FirmwareTransfer, AShutdownAskedForDuringTheCopyIsNotLost)
{
    const std::vector<uint8_t> image = makeFirmwareFile(500, 700, 300, 3);
    dir.write("mtd4", image);
    scratchDir tools;
    sigintCounter sigint;
    sigintCounter::standIn(tools.path, "cat", "/bin/cat");
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (tools.path + ":" + path).c_str(), 1);
    transfer.requestFirmware();
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(sigint.received(), 1);
    std::vector<std::size_t> blocks;
    EXPECT_EQ(receive(transfer, blocks), image) << "the copy still ran";
}

} // namespace
