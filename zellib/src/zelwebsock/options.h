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
    // Sessions open at once; the next handshake is answered and closed at
    // once ("try again later"), so idle clients cannot hold the unit's memory.
    std::size_t maxSessions = 16;
    // The web server's user file: every peer but the unit itself must log in
    // on the handshake (HTTP Basic) as a user of this file. The web server,
    // which checks the login itself, reaches the services from the loopback
    // address.
    const char* userFile = "/etc/nginx/cred";
};

// The main application: its largest legitimate request, a preset upload, is
// 11.2 MB of base64; it cannot work without its listener. Each page open
// in a browser holds one session.
inline constexpr zelWebSocketOptions appServerOptions{12u * 1024u * 1024u, true, 16, "/etc/nginx/cred"};
// The update service: an archive of up to 64 MiB in one message, which each
// session may be receiving at once; it runs on without its listener.
inline constexpr zelWebSocketOptions updateServerOptions{64u * 1024u * 1024u, false, 8, "/etc/nginx/cred"};
