#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class dataStream;
class frameCodec;

// Handles one front-panel request and fills the (empty) answer.
using panelHandler = std::function<void(const std::string& request, std::string& answer)>;

// How long the loop waits for bytes before it looks at its run flag again,
// and how long it pauses after the port reported an error.
constexpr int panelWaitMs = 50;
// A frame's bytes follow each other at once (4 KiB take 45 ms at 921600
// baud): a partial frame followed by this much silence was cut off.
constexpr int panelStaleFrameMs = 1000;

// Serves one front-panel stream until `running` is found cleared: opens it,
// waits for bytes, reassembles frames and answers each under `requestLock`.
// A frame whose CRC does not match is handled as an empty request, which is
// answered with an empty frame. Every complete frame that is buffered is
// answered before the next read, so a panel that resent a request while the
// lock was held does not get every later answer one request late. A
// partial frame that the line left silent for panelStaleFrameMs is dropped
// before the next bytes: a panel unplugged in the middle of a frame and
// plugged in again gets answers to its new requests only, never to a frame
// begun before the unplug.
void servePanel(dataStream& stream, frameCodec& rxCodec, frameCodec& txCodec, const std::atomic<bool>& running,
                std::mutex& requestLock, const panelHandler& handle);
