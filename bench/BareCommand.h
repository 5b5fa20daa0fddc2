#pragma once
// The baselines' commands, run bare: through the shell with popen, as the
// client starts its own, without anything around them.

#include <string>

namespace bench {

struct BareResult {
    bool exitedZero = false;
    std::string output;
};

// Runs command and reads everything it prints to the end.
BareResult runBare(const std::string& command);

// The client's probe as it runs it, trusting the given certificate: wget for
// the local port's version page, its first line read; empty when wget
// printed nothing.
std::string bareProbe(int port, const std::string& certificate);

}  // namespace bench
