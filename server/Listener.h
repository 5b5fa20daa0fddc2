#pragma once
// The listening socket: a unix socket only its owner may use, or a loopback TCP port.

#include <string>

#include "ServerOptions.h"

// Returns the listening descriptor, or -1 with a reason.
int openListener(const ServerOptions& options, std::string& error);
