#pragma once
// A /tmp of this process's own: the tests that plant files at the shared
// names in /tmp, and the benchmarks that write the log or start the client,
// so that the shared log of the tests running meanwhile is neither read nor
// rotated.

#include <string>

namespace testsupport {
// Moves this process into a new mount namespace with a fresh tmpfs on /tmp;
// the X sockets under /tmp/.X11-unix, and the working directory when it lies
// under /tmp (a checkout there), are bound back in. "" or why it failed.
std::string enterPrivateTmp();
}  // namespace testsupport
