#pragma once
// Runs a piece of a test in a child process with a /tmp of its own (a fresh
// tmpfs in a mount namespace of its own; the tests run as root), so that it
// may plant files of other users at the shared names without touching the
// machine's /tmp or the other tests' log.

#include <functional>
#include <string>

namespace testsupport {

// What body returned in the child, or why there was none (the child hung
// past a generous bound, or no private /tmp could be made).
std::string inPrivateTmp(const std::function<std::string()>& body);

}  // namespace testsupport
