#pragma once

#include <string_view>

// Writes one log line and its newline to standard output in a single system
// call, so that a line is never split by another thread's line and reaches a
// pipe at once. Safe to call from a signal handler. Once the reader of
// standard output has gone (EPIPE), later lines are dropped: writing on would
// raise SIGPIPE again for every line.
void logLine(std::string_view text);
