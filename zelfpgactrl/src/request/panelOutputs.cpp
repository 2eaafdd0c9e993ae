// What only the front panel's answers carry: the update service's new status
// lines, the panel's firmware packets and the channel names after a rename
// made in the browser.
#include "request/requestContext.h"
#include "zelfpft.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

using tinyxml2::XMLElement;

namespace {

constexpr const char* updateStatusFile = "/home/root/updateStatus";
constexpr std::string_view separator = "<br/>";
// The most one status line may print to: a frame less its header and an
// answer root that holds nothing else.
constexpr size_t statusRoom =
    requestContext::panelFrameLimit - requestContext::panelHeaderSize - std::string_view("<zel8d></zel8d>").size();
// What a piece too long for any frame ends with once cut.
constexpr std::string_view cutMarker = "...";

size_t printedSize(const tinyxml2::XMLNode* node)
{
    tinyxml2::XMLPrinter printer(nullptr, true);
    node->Accept(&printer);
    return size_t(printer.CStrSize() - 1);
}

// Sets the piece as the element's text; one that would print longer than
// `room` is cut (at a character boundary, with the marker) to the longest
// start that fits. A piece that does not fit even into an answer of its own
// would otherwise wait for ever, and every status line after it with it.
void setPieceText(XMLElement* el, std::string_view piece, size_t room)
{
    el->SetText(std::string(piece).c_str());
    if (printedSize(el) <= room)
        return;
    const auto fits = [&](size_t length) {
        el->SetText((std::string(piece.substr(0, length)) + std::string(cutMarker)).c_str());
        return printedSize(el) <= room;
    };
    // Escapes print longer than the bytes they stand for: search the length.
    size_t good = 0, bad = piece.size();
    while (bad - good > 1) {
        const size_t mid = good + (bad - good) / 2;
        (fits(mid) ? good : bad) = mid;
    }
    while (good > 0 && (static_cast<unsigned char>(piece[good]) & 0xC0) == 0x80)
        --good;
    fits(good);
}

}

void requestContext::addUpdateStatus()
{
    statusPieces.clear();
    struct stat st {};
    if (stat(updateStatusFile, &st) != 0) {
        // The next file is a new update's.
        statusPos = 0;
        return;
    }
    const auto length = uint64_t(st.st_size);
    // A new update's file (a replaced or shorter one) is read from its
    // start, not from where the last one ended.
    if (length < statusPos || uint64_t(st.st_ino) != statusFileId)
        statusPos = 0;
    statusFileId = uint64_t(st.st_ino);
    if (length == statusPos)
        return;

    const int fd = open(updateStatusFile, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return;
    const uint64_t wanted = std::min<uint64_t>(length - statusPos, scratch.size());
    const ssize_t got = pread(fd, scratch.data(), size_t(wanted), off_t(statusPos));
    close(fd);
    if (got <= 0)
        return;

    const std::string_view text(scratch.data(), size_t(got));
    // Whether the window reaches the end of the file: only there is the last
    // character (the line feed) left out of an unterminated piece.
    const uint64_t base = statusPos;
    const bool toEnd = base + uint64_t(got) >= length;
    size_t pos = 0;
    while (pos < text.size()) {
        const uint64_t start = base + pos;
        const size_t found = text.find(separator, pos);
        std::string_view piece;
        if (found != std::string_view::npos) {
            piece = text.substr(pos, found - pos);
            pos = found + separator.size();
        } else {
            const size_t end = toEnd ? text.size() - 1 : text.size();
            piece = text.substr(pos, end > pos ? end - pos : 0);
            pos = text.size();
        }
        statusPos = base + pos;
        // A NUL byte ends the piece's text.
        piece = piece.substr(0, piece.find('\0'));
        if (piece.empty())
            continue;
        XMLElement* el = answer("updateStatus");
        setPieceText(el, piece, statusRoom);
        responseRoot->InsertEndChild(el);
        statusPieces.push_back({el, start});
    }
}

void requestContext::addFirmwareStep()
{
    if (firmwareTransfer)
        firmwareTransfer->firmwareStep(container(), responseRoot);
}

void requestContext::addChannelNames()
{
    namesPushed = false;
    if (!namesChanged)
        return;
    for (int32_t i = 0; i < channelCount; ++i) {
        XMLElement* chan = answer("chan");
        chan->SetAttribute("idx", unsigned(i));
        chan->InsertNewChildElement("name")->SetText(channels[size_t(i)]->getName().c_str());
        responseRoot->InsertEndChild(chan);
    }
    namesChanged = false;
    namesPushed = true;
}

void requestContext::fitPanelAnswer()
{
    const size_t cap = panelFrameLimit - panelHeaderSize;
    size_t total = printedSize(response.get());
    // Status pieces that do not fit wait for the next request, from the
    // first one left out.
    while (total > cap && !statusPieces.empty()) {
        const statusPiece last = statusPieces.back();
        statusPieces.pop_back();
        total -= printedSize(last.element);
        responseRoot->DeleteChild(last.element);
        statusPos = last.start;
    }
    // The answer will not be sent: the names go with the next one.
    if (total > cap && namesPushed)
        namesChanged = true;
}
