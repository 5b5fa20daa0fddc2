#include "Ipv6Localhost.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "TestSupport.h"

namespace testsupport {

namespace {
// As Debian installs it.
const char* const kHosts = "127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n";

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string bindStandardHosts() {
    // Bound for the program's life: the file must outlive every test.
    static TempDir dir;
    std::string hosts = dir.file("hosts");
    writeFile(hosts, kHosts, 0644);
    if (unshare(CLONE_NEWNS) != 0) return failure("unshare(CLONE_NEWNS) (run as root)");
    // Nothing bound here may reach the machine's own /etc/hosts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failure("making / private");
    if (mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) return failure("binding /etc/hosts");
    return "";
}
}  // namespace

const std::string& localhostIsIpv6Too() {
    static const std::string why = bindStandardHosts();
    return why;
}

}  // namespace testsupport
