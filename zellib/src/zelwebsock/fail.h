#pragma once

#include <boost/system/error_code.hpp>

// Reports a failed step of the server ("accept", "read", ...) on standard
// error as one line: the step, ": " and the error's message.
void zelWebSocketFail(const boost::system::error_code& ec, const char* what);
// The same for a failure that carries no error code.
void zelWebSocketFail(const char* what, const char* message);
