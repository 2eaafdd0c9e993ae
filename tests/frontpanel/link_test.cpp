// The link end to end in the simulated unit: the unit's side (the port, the
// frame codec and the transfer engine, driven by a small request loop as the
// application's front-panel loop will drive them) against the front-panel
// simulator on the other end of /dev/ttyPS1.
#include "firmwareFile.h"
#include "fpSocket.h"
#include "frameCodec.h"
#include "scratchDir.h"
#include "zelfpft.h"

#include <tinyxml2.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// The image the unit sends; SetUp deletes it before each test, the first two tests write it before
// starting the unit, and the third expects the unit to fill it from /dev/mtd4.
const std::string imagePath = "/home/root/zel8d_fp.bin";

// The unit: answers every request frame with `zel8d`, runs the firmware
// step on it, and re-arms the transfer for `global` with `reqFPFirmware`.
class unitSide {
public:
    // The port is opened before the thread starts, so run() never reads from a port that is not
    // yet open.
    unitSide()
    {
        port.open();
        loop = std::thread([this] { run(); });
    }
    ~unitSide()
    {
        // run() looks at the flag only between reads, so join waits until the current port.read
        // returns.
        running = false;
        loop.join();
    }

private:
    void run()
    {
        char buffer[4096];
        while (running) {
            const int n = port.read(buffer, sizeof buffer);
            // Nothing read: a 0.5 ms pause keeps the loop from spinning on the port.
            if (n <= 0) {
                usleep(500);
                continue;
            }
            // A decoded frame whose CRC does not match is still answered, with an empty frame; the
            // third test expects "answer: (empty)" for it.
            if (rx.decode(buffer, n))
                answer(rx.crcMatches() ? rx.payload() : std::string());
        }
    }

    // An empty request, or one that is not XML, leaves text empty, and an empty frame is still
    // sent. Otherwise reqFPFirmware of 1 or more in global re-arms the transfer before
    // firmwareStep, so the same answer can already carry the first packet. A missing attribute
    // reads as 0 and re-arms nothing.
    void answer(const std::string& request)
    {
        std::string text;
        tinyxml2::XMLDocument document;
        if (!request.empty() && document.Parse(request.c_str()) == tinyxml2::XML_SUCCESS) {
            // Null when the request's first node is not an element; firmwareStep then gets a null
            // container.
            const tinyxml2::XMLElement* container = document.FirstChild() ? document.FirstChild()->ToElement() : nullptr;
            tinyxml2::XMLDocument response;
            tinyxml2::XMLElement* root = response.NewElement("zel8d");
            response.InsertFirstChild(root);
            const tinyxml2::XMLElement* global = container ? container->FirstChildElement("global") : nullptr;
            if (global && global->DoubleAttribute("reqFPFirmware") >= 1)
                transfer.requestFirmware();
            transfer.firmwareStep(container, root);
            // Compact printing adds no whitespace, so a bare answer prints exactly as "<zel8d/>",
            // as the third test expects.
            tinyxml2::XMLPrinter printer(nullptr, true);
            response.Print(&printer);
            text = printer.CStr();
        }
        // Clearing first keeps the previous frame's bytes out of this one; when encode returns
        // nonzero, nothing is written and the request goes unanswered.
        tx.clearPayload();
        if (tx.encode(text) == 0)
            port.write(tx.payload().data(), int(tx.payload().size()));
    }

    fpSocket port { "/dev/ttyPS1" };
    frameCodec rx;
    frameCodec tx;
    zelfpft transfer;
    std::atomic<bool> running { true };
    std::thread loop;
};

// A file that cannot be opened reads as an empty vector.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeFile(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // ASSERT_TRUE returns only from writeFile, not from the calling test.
    ASSERT_TRUE(out.flush()) << path;
}

// Runs the simulator with the arguments; its exit status and output.
int simulator(const std::string& arguments, std::string& output)
{
    // Merging stderr into the pipe puts the simulator's error messages into output, which the
    // tests print when an expectation fails.
    const std::string command = std::string(ZEL_FRONTPANEL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    output.clear();
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // -1 when popen failed or the simulator did not exit normally; otherwise its exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The size less 32 is split across two images, with the first getting a third. Example: 300 gives
// 268, split 89 and 179. Sizes below 32 wrap around.
std::vector<uint8_t> firmwareOfSize(std::size_t size, uint32_t seed)
{
    const auto images = uint32_t(size - 32);
    return makeFirmwareFile(images / 3, images - images / 3, 0, seed);
}

class PanelLink : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdir fails without harm when the directory exists. /dev/mtd4 is removed like any
        // leftover plain file, because the third test writes it as one.
        mkdir("/home/root", 0755);
        unlink(imagePath.c_str());
        unlink("/dev/mtd4");
    }
};

TEST_F(PanelLink, ImagesArriveByteIdentical)
{
    // With 512-byte blocks: a single short block, an exact block and an exact two blocks (each
    // ending in an empty block), one full block plus a short one, and 390 full blocks plus 320
    // bytes.
    for (const std::size_t size : { 300, 512, 700, 1024, 200000 }) {
        const std::vector<uint8_t> image = firmwareOfSize(size, uint32_t(size));
        writeFile(imagePath, image);
        // A new unit for each size, destroyed at the end of the iteration, so each transfer starts
        // fresh on the newly written image.
        unitSide unit;
        scratchDir scratch;
        const std::string received = scratch.path + "/received.bin";
        std::string output;
        EXPECT_EQ(simulator("--transfer --compare " + imagePath + " --firmware-out " + received, output), 0)
            << output;
        EXPECT_EQ(readFile(received), image) << size;
        EXPECT_NE(output.find("firmware: identical to " + imagePath), std::string::npos) << output;
    }
}

TEST_F(PanelLink, LostAcknowledgementsAreMadeUpFor)
{
    const std::vector<uint8_t> image = firmwareOfSize(20000, 5);
    writeFile(imagePath, image);
    unitSide unit;
    scratchDir scratch;
    const std::string received = scratch.path + "/received.bin";
    std::string output;
    EXPECT_EQ(simulator("--transfer --drop-acks 4 --firmware-out " + received, output), 0) << output;
    EXPECT_EQ(readFile(received), image);
    // Every fourth acknowledgement lost (re-sent ones too), each made up for
    // by the packet sent again.
    const auto counts = output.find(" requests, ");
    ASSERT_NE(counts, std::string::npos) << output;
    int requests = 0, packets = 0, repeated = 0, lost = 0;
    // The line holding " requests, " is parsed from its start; when no newline comes before it,
    // rfind gives npos and npos + 1 is 0, the start of output.
    ASSERT_EQ(std::sscanf(output.c_str() + output.rfind('\n', counts) + 1,
                          "firmware: %d requests, %d packets, %d repeated, %d acknowledgements left out", &requests,
                          &packets, &repeated, &lost),
              4);
    // 41 packets without losses: the write request plus 40 data blocks (39 full ones and 32 bytes
    // for 20000). Every fourth acknowledgement lost gives at least 10.
    EXPECT_GE(lost, 41 / 4) << output;
    EXPECT_EQ(repeated, lost) << output;
    EXPECT_EQ(packets, 41 + repeated) << output;
}

TEST_F(PanelLink, AnswersAndAFirmwareRefreshFromFlash)
{
    // The plain file stands for the flash partition that the unit copies when a request asks for
    // the firmware.
    const std::vector<uint8_t> flash = makeFirmwareFile(3000, 2000, 5000, 9);
    writeFile("/dev/mtd4", flash);
    scratchDir scratch;
    const std::string script = scratch.path + "/panel.script";
    const std::string received = scratch.path + "/received.bin";
    // The script's lines run in order: two plain requests, one sent with a wrong CRC and one that
    // is not XML, then two firmware requests, each followed by :firmware.
    std::ofstream(script) << "# no image yet: plain answers\n"
                          "<r><global/></r>\n"
                          ":badcrc <r/>\n"
                          "not xml\n"
                          "<r><global reqFPFirmware=\"1\"/></r>\n"
                          ":firmware\n"
                          "<r><global reqFPFirmware=\"1\"/></r>\n"
                          ":firmware\n";
    unitSide unit;
    std::string output;
    EXPECT_EQ(simulator("--compare /dev/mtd4 --firmware-out " + received + " " + script, output), 0) << output;
    // With no image yet, a request without reqFPFirmware gets a root with no fw child.
    EXPECT_NE(output.find("request: <r><global/></r>\nanswer: <zel8d/>\n"), std::string::npos) << output;
    EXPECT_NE(output.find("request with a wrong CRC: <r/>\nanswer: (empty)\n"), std::string::npos) << output;
    EXPECT_NE(output.find("request: not xml\nanswer: (empty)\n"), std::string::npos) << output;
    const auto first = output.find("firmware: identical to /dev/mtd4");
    ASSERT_NE(first, std::string::npos) << output;
    // Searching again from first + 1 requires a second report, one for each firmware request.
    EXPECT_NE(output.find("firmware: identical to /dev/mtd4", first + 1), std::string::npos) << output;
    EXPECT_EQ(readFile(imagePath), flash);
}

} // namespace
