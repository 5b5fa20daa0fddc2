#pragma once
// What a test that opened a connection to the ssh test host leaves there:
// the tunnel's ssh, the server and its files.

#include <string>

namespace testsupport {

// Kills the tunnel of the connection that localUser made to the test host and
// clears the server from the host user's home.
void clearTestHostConnection(const std::string& localUser);

}  // namespace testsupport
