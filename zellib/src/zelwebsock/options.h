#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Handles one message and fills the (empty) reply; runs on the server
// thread. An exception ends that request with an empty reply.
using zelMessageHandler = std::function<void(const std::string& message, std::string& reply)>;

// What differs between the programs that carry a server.
struct zelWebSocketOptions {
    // Largest incoming message; a larger one ends its session.
    std::size_t maxMessage = 64u * 1024u * 1024u;
    // Whether a listener that cannot open, bind or listen raises the error
    // from the constructor (the program cannot work without it) or prints it
    // and leaves the server idle (the program runs on without it).
    bool raiseListenerErrors = false;
};

// The main application: its largest legitimate request, a preset upload, is
// 11.2 MB of base64; it cannot work without its listener.
inline constexpr zelWebSocketOptions appServerOptions{12u * 1024u * 1024u, true};
// The update service: an archive of up to 64 MiB in one message; it runs on
// without its listener.
inline constexpr zelWebSocketOptions updateServerOptions{64u * 1024u * 1024u, false};
