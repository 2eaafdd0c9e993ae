#pragma once

#include <string_view>

// Whether a WebSocket handshake may go ahead, judged by its Origin header:
// a page from another site must not drive the unit through a visitor's
// browser. No Origin (a client that is not a browser) is allowed; an Origin
// whose host equals the Host header's host, on any port (the page comes
// from the web server's port, not the WebSocket's), is allowed; anything
// else is not. Hosts compare without regard to case.
bool zelOriginAllowed(std::string_view origin, std::string_view host, bool hasOrigin);
