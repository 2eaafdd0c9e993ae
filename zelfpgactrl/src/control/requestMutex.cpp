/*
 * Defines the one process-wide mutex that serialises user requests.
 */
#include "control/requestMutex.h"

std::mutex requestMutex;
