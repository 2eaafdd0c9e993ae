#include "control/panelLoop.h"

#include "dataStream.h"
#include "frameCodec.h"

#include <array>
#include <chrono>
#include <exception>
#include <thread>

namespace {

constexpr int readSize = 4096;

void answer(dataStream& stream, const frameCodec& rxCodec, frameCodec& txCodec, std::mutex& requestLock,
            const panelHandler& handle)
{
    std::lock_guard<std::mutex> hold(requestLock);
    txCodec.clearPayload();
    const std::string request = rxCodec.crcMatches() ? rxCodec.payload() : std::string();
    std::string response;
    try {
        handle(request, response);
    } catch (const std::exception&) {
        // The panel still gets its answer, as for a request it cannot make.
        response.clear();
    }
    // An answer too long to frame is not sent; the panel asks again.
    if (txCodec.encode(response) == 0)
        stream.write(txCodec.payload().data(), int(txCodec.payload().size()));
}

}

void servePanel(dataStream& stream, frameCodec& rxCodec, frameCodec& txCodec, const std::atomic<bool>& running,
                std::mutex& requestLock, const panelHandler& handle)
{
    // A port that cannot be opened is not reported: the loop waits on it
    // until it is stopped.
    stream.open();
    std::array<char, readSize> bytes;
    auto lastBytes = std::chrono::steady_clock::now();
    while (running) {
        if (stream.waitReadable(panelWaitMs) <= 0)
            continue;
        const int n = stream.read(bytes.data(), readSize);
        if (n <= 0) {
            // Readable but nothing read: an error (a hung-up port) that
            // would otherwise be reported again at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(panelWaitMs));
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastBytes > std::chrono::milliseconds(panelStaleFrameMs))
            rxCodec.discardPartial();
        lastBytes = now;
        for (bool complete = rxCodec.decode(bytes.data(), n); complete && running;
             complete = rxCodec.decode(bytes.data(), 0))
            answer(stream, rxCodec, txCodec, requestLock, handle);
    }
}
