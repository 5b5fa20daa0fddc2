#pragma once
// Benchmarks that write the log or start the client get a /tmp of their own,
// so the shared log of the tests running meanwhile is neither read nor rotated.

#include <string>

namespace bench {
// Moves this process into a new mount namespace with a fresh tmpfs on /tmp;
// the X sockets under /tmp/.X11-unix, and the working directory when it lies
// under /tmp (a checkout there), are bound back in. "" or why it failed.
std::string enterPrivateTmp();

// What every benchmark does first: its one optional argument as a positive
// number (fallback without one), then a /tmp of its own. 0 when both went
// well, else the exit status (2 for a bad argument, 1 without a private /tmp)
// after saying why.
// A whole argument drops its fraction before the check, as a count must.
int setUpBench(int argc, char** argv, double fallback, const char* argumentName, double& value, bool whole = false);
}  // namespace bench
