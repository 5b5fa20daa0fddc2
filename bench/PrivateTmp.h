#pragma once
// Benchmarks that write the log or start the client get a /tmp of their own,
// so the shared log of the tests running meanwhile is neither read nor rotated.

#include <string>

namespace bench {
// Moves this process into a new mount namespace with a fresh tmpfs on /tmp;
// the X sockets under /tmp/.X11-unix are bound back in. "" or why it failed.
std::string enterPrivateTmp();
}  // namespace bench
