#pragma once

#include <mutex>

// Serialises every user request, from the front panel and from every
// WebSocket session, and the control model's construction. Taken before the
// preset store's mutex and before designMutex, never after them.
extern std::mutex requestMutex;
