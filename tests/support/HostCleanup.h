#pragma once
// What a test that opened a connection to the ssh test host leaves there:
// the tunnel's ssh, the server and its files; and the package copy that a
// deployment from the stand-in package leaves in this machine's /tmp.

#include <string>

namespace testsupport {

// Kills the tunnel of the connection that localUser made to the test host and
// clears the server from the host user's home.
void clearTestHostConnection(const std::string& localUser);

// The copy is owned by the user who made it, and /tmp is sticky: another
// test user's deployment cannot replace it, so each deploying test removes
// it before it starts as well as after it ends.
void removeServerPackageCopy();

}  // namespace testsupport
