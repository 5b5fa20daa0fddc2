#pragma once
// A standard machine's name table, where "localhost" is ::1 as well as
// 127.0.0.1: the calling thread, and the commands it starts, see an
// /etc/hosts that says so (in a mount namespace of their own) until destroyed.

#include <string>

#include "TestSupport.h"

namespace testsupport {

class Ipv6Localhost {
public:
    // Needs root; why() tells what failed.
    Ipv6Localhost();
    ~Ipv6Localhost();
    Ipv6Localhost(const Ipv6Localhost&) = delete;
    Ipv6Localhost& operator=(const Ipv6Localhost&) = delete;

    // "" once the table is in place.
    const std::string& why() const { return why_; }

private:
    TempDir dir_;
    int savedNamespace_ = -1;
    std::string why_;
};

}  // namespace testsupport
