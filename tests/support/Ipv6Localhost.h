#pragma once
// A standard machine's name table, where "localhost" is ::1 as well as
// 127.0.0.1.

#include <string>

namespace testsupport {

// From the first call on, for the rest of the program, its threads and the
// commands they start see an /etc/hosts that says so, in a mount namespace of
// their own. Once and for good: a thread cannot move back while threads it
// started meanwhile share its file-system context, and a sanitizer starts one
// of its own at the first thread creation. Needs root; "" once the table is
// in place, else why not.
const std::string& localhostIsIpv6Too();

}  // namespace testsupport
