// Front-panel simulator: plays the unit's front panel on the simulated
// unit's serial port. It sends requests in frames as the panel does (typed,
// one per line, or from a script file), prints the answers, and takes part
// in the firmware transfer that rides in them: it acknowledges the unit's
// write request and every block, can leave acknowledgements out, stores the
// received image and compares it with a file.
//
//   zel-frontpanel [OPTIONS] [SCRIPT]
//   zel-frontpanel make-image FILE SIZE1 SIZE2 [EXTRA [SEED]]
//
// See sim/README.md for the options and the script commands.
#include "firmwareFile.h"
#include "firmwareReceiver.h"
#include "panelLink.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace {

// Command-line settings. The defaults apply when an option is not given.
struct options {
    std::string socketPath;
    std::string scriptPath;
    std::string firmwareOut = "zel8d_fp.received";
    std::string compareWith;
    // 0 keeps every acknowledgement. N leaves out every Nth one.
    int dropEvery = 0;
    int timeoutMs = 2000;
    // Runs a single transfer in place of a script.
    bool transferOnly = false;
    bool verbose = false;
};

void usage()
{
    std::fprintf(stderr,
                 "usage: zel-frontpanel [--socket PATH] [--firmware-out FILE] [--compare FILE]\n"
                 "                      [--drop-acks N] [--timeout-ms MS] [--transfer] [--verbose] [SCRIPT]\n"
                 "       zel-frontpanel make-image FILE SIZE1 SIZE2 [EXTRA [SEED]]\n");
}

// Accepts only a whole non-negative decimal number. Empty text, trailing characters, a minus sign
// or an out-of-range value fail.
bool parseCount(const char* text, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= 0;
}

int makeImage(int argc, char** argv)
{
    long size1 = 0, size2 = 0, extra = 0, seed = 1;
    // argv holds the program, "make-image", FILE and the two sizes, then EXTRA and SEED when
    // given. That makes 5 to 7 words, and any word that is present must parse.
    if (argc < 5 || argc > 7 || !parseCount(argv[3], size1) || !parseCount(argv[4], size2)
        || (argc > 5 && !parseCount(argv[5], extra)) || (argc > 6 && !parseCount(argv[6], seed))) {
        usage();
        return 2;
    }
    // The sizes and the seed are narrowed to 32 bits without a range check.
    const std::vector<uint8_t> file = makeFirmwareFile(uint32_t(size1), uint32_t(size2), std::size_t(extra),
                                                       uint32_t(seed));
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // Flushing surfaces a failed open or write before success is reported.
    if (!out.flush()) {
        std::fprintf(stderr, "zel-frontpanel: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %zu bytes (images of %ld and %ld bytes)\n", argv[2], file.size(), size1, size2);
    return 0;
}

// Holds one firmwareReceiver for the whole run and feeds it from every answer. This lets a
// transfer progress during ordinary script requests as well as during `:firmware`.
class panel {
public:
    panel(panelLink& link, const options& settings)
        : link(link), settings(settings), receiver(settings.dropEvery)
    {
    }

    // Sends one request, carrying a pending acknowledgement, and handles the
    // answer. False when no good answer came.
    bool request(const std::string& text, bool show, bool damageCrc = false)
    {
        std::string answer;
        // Any pending acknowledgement is taken now, so it travels with this request whatever the
        // outcome.
        const auto outcome = link.exchange(withAcknowledgement(text), answer, settings.timeoutMs, damageCrc);
        ++requests;
        switch (outcome) {
        case panelLink::result::linkLost:
            std::printf("link lost\n");
            // Setting gone stops main's script loop after this line.
            gone = true;
            return false;
        case panelLink::result::noAnswer:
            std::printf("no answer within %d ms\n", settings.timeoutMs);
            return false;
        case panelLink::result::crcMismatch:
            std::printf("answer with a wrong CRC: %s\n", answer.c_str());
            return false;
        case panelLink::result::answered:
            break;
        }
        if (show)
            std::printf("answer: %s\n", answer.empty() ? "(empty)" : answer.c_str());
        // Firmware is looked for in every good answer, whether it is shown or not.
        takeFirmware(answer);
        return true;
    }

    // Polls with empty requests until a transfer has completed; false when
    // none completes within maxRequests.
    bool transfer(int maxRequests)
    {
        // Requests are counted from here, so earlier script requests do not use up this transfer's
        // budget.
        const int first = requests;
        while (!receiver.complete()) {
            if (requests - first >= maxRequests) {
                std::printf("firmware: no complete transfer within %d requests\n", maxRequests);
                return false;
            }
            if (!request("<r/>", settings.verbose))
                return false;
        }
        // The last acknowledgement still has to reach the unit.
        if (!request("<r/>", settings.verbose))
            return false;
        // The packet and repeat counts cover everything since the receiver was last restarted.
        // That can include packets taken during earlier script requests.
        std::printf("firmware: %d requests, %d packets, %d repeated, %d acknowledgements left out\n",
                    requests - first, receiver.packets(), receiver.duplicates(), receiver.dropped());
        return storeAndCompare();
    }

    void restartReceiver() { receiver = firmwareReceiver(settings.dropEvery); }
    bool linkGone() const { return gone; }

private:
    std::string withAcknowledgement(const std::string& text)
    {
        const std::string ack = receiver.takeAcknowledgement();
        if (ack.empty())
            return text;
        tinyxml2::XMLDocument document;
        tinyxml2::XMLElement* root = nullptr;
        // A first child that is a declaration or a comment, not an element, leaves root null.
        if (document.Parse(text.c_str()) == tinyxml2::XML_SUCCESS)
            root = document.FirstChild() ? document.FirstChild()->ToElement() : nullptr;
        // A request that is not an element is sent as typed, without the acknowledgement that was
        // taken above.
        if (!root)
            return text;
        root->InsertNewChildElement("fw")->SetText(ack.c_str());
        // Compact mode prints without newlines or indentation.
        tinyxml2::XMLPrinter printer(nullptr, true);
        document.Print(&printer);
        return printer.CStr();
    }

    // Only the first `fw` child of the root element is looked at.
    void takeFirmware(const std::string& answer)
    {
        tinyxml2::XMLDocument document;
        if (answer.empty() || document.Parse(answer.c_str()) != tinyxml2::XML_SUCCESS)
            return;
        const tinyxml2::XMLElement* root = document.RootElement();
        const tinyxml2::XMLElement* fw = root ? root->FirstChildElement("fw") : nullptr;
        if (!fw)
            return;
        // GetText is null for an empty element. take then returns an empty line without counting a
        // packet.
        const std::string line = receiver.take(fw->GetText(), fw->Attribute("crc"));
        if (!line.empty())
            std::printf("%s\n", line.c_str());
    }

    bool storeAndCompare()
    {
        const auto& image = receiver.image();
        // The file is written even when the image is empty.
        std::ofstream out(settings.firmwareOut, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        if (!out.flush()) {
            std::printf("firmware: cannot write %s\n", settings.firmwareOut.c_str());
            return false;
        }
        std::printf("firmware: stored in %s\n", settings.firmwareOut.c_str());
        if (settings.compareWith.empty())
            return true;
        std::ifstream in(settings.compareWith, std::ios::binary);
        const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reaching end of file sets failbit as well as eofbit, so only a failure before the end
        // counts as a read error.
        if (!in.eof() && !in) {
            std::printf("firmware: cannot read %s\n", settings.compareWith.c_str());
            return false;
        }
        // The comparison is byte for byte and includes the length, so a shorter or longer file
        // differs.
        if (expected != image) {
            std::printf("firmware: DIFFERS from %s (%zu bytes there)\n", settings.compareWith.c_str(),
                        expected.size());
            return false;
        }
        std::printf("firmware: identical to %s\n", settings.compareWith.c_str());
        return true;
    }

    panelLink& link;
    const options& settings;
    firmwareReceiver receiver;
    int requests = 0;
    bool gone = false;
};

// One script line: a request, or a command starting with ":". False on a
// failure that should end the run with an error.
bool runLine(panel& frontPanel, const std::string& line, bool& quit)
{
    // Blank lines and lines starting with `#` are skipped and count as success.
    if (line.empty() || line[0] == '#')
        return true;
    if (line[0] != ':') {
        std::printf("request: %s\n", line.c_str());
        return frontPanel.request(line, true);
    }
    std::istringstream words(line.substr(1));
    std::string command;
    words >> command;
    if (command == "quit") {
        quit = true;
        return true;
    }
    if (command == "firmware") {
        long maxRequests = 20000;
        std::string count;
        // An optional count after `:firmware` must be a whole non-negative number. When the count
        // is absent, the default of 20000 stays.
        if (words >> count && !parseCount(count.c_str(), maxRequests)) {
            std::printf("usage: :firmware [MAX-REQUESTS]\n");
            return false;
        }
        const bool ok = frontPanel.transfer(int(maxRequests));
        // The receiver is replaced after each transfer, successful or not. The next `:firmware`
        // then waits for a new write request with fresh counters.
        frontPanel.restartReceiver();
        return ok;
    }
    if (command == "badcrc") {
        std::string rest;
        // Leading spaces are skipped, and the rest of the line is sent with its frame CRC damaged.
        std::getline(words >> std::ws, rest);
        std::printf("request with a wrong CRC: %s\n", rest.c_str());
        return frontPanel.request(rest, true, true);
    }
    std::printf("unknown command %s (:firmware [MAX], :badcrc REQUEST, :quit)\n", command.c_str());
    return false;
}

std::optional<options> parseOptions(int argc, char** argv)
{
    options settings;
    // ZEL_SANDBOX_STATE supplies the default socket, and `--socket` overrides it.
    if (const char* state = std::getenv("ZEL_SANDBOX_STATE"))
        settings.socketPath = std::string(state) + "/ttyPS1.sock";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last falls through to the final branch and fails
        // the parse.
        const bool hasValue = i + 1 < argc;
        long value = 0;
        if (arg == "--socket" && hasValue)
            settings.socketPath = argv[++i];
        else if (arg == "--firmware-out" && hasValue)
            settings.firmwareOut = argv[++i];
        else if (arg == "--compare" && hasValue)
            settings.compareWith = argv[++i];
        else if (arg == "--drop-acks" && hasValue && parseCount(argv[i + 1], value) && value <= 1000000) {
            settings.dropEvery = int(value);
            ++i;
        } else if (arg == "--timeout-ms" && hasValue && parseCount(argv[i + 1], value) && value > 0
                   && value <= 3600000) {
            settings.timeoutMs = int(value);
            ++i;
        } else if (arg == "--transfer")
            settings.transferOnly = true;
        else if (arg == "--verbose")
            settings.verbose = true;
        else if (arg[0] != '-' && settings.scriptPath.empty())
            settings.scriptPath = arg;
        else
            return std::nullopt;
    }
    // Without the environment variable or `--socket` there is no socket to use, so the usage text
    // is shown.
    if (settings.socketPath.empty())
        return std::nullopt;
    return settings;
}

} // namespace

// Exit codes: 2 for bad usage or an unreadable script, 3 when the socket cannot be reached, and 1
// when a line or the transfer failed.
int main(int argc, char** argv)
{
    // make-image is handled before option parsing, so it needs no socket.
    if (argc > 1 && std::strcmp(argv[1], "make-image") == 0)
        return makeImage(argc, argv);
    const std::optional<options> settings = parseOptions(argc, argv);
    if (!settings) {
        usage();
        return 2;
    }
    // Output goes line by line to whoever watches, also through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    panelLink link;
    if (!link.connectTo(settings->socketPath)) {
        std::fprintf(stderr, "zel-frontpanel: %s: %s\n", settings->socketPath.c_str(), std::strerror(errno));
        return 3;
    }
    panel frontPanel(link, *settings);
    bool quit = false;
    // The same as a script holding only `:firmware`, so the request budget is 20000.
    if (settings->transferOnly)
        return runLine(frontPanel, ":firmware", quit) ? 0 : 1;

    std::ifstream script;
    if (!settings->scriptPath.empty()) {
        script.open(settings->scriptPath);
        if (!script) {
            std::fprintf(stderr, "zel-frontpanel: cannot read %s\n", settings->scriptPath.c_str());
            return 2;
        }
    }
    std::istream& input = settings->scriptPath.empty() ? std::cin : script;
    bool ok = true;
    std::string line;
    // A failing line does not stop the run. The loop ends at `:quit`, at a lost link or at the end
    // of the input.
    while (!quit && !frontPanel.linkGone() && std::getline(input, line))
        ok = runLine(frontPanel, line, quit) && ok;
    return ok ? 0 : 1;
}
