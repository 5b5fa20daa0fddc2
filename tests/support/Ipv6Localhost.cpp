#include "Ipv6Localhost.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {
// As Debian installs it.
const char* const kHosts = "127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n";

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
}  // namespace

Ipv6Localhost::Ipv6Localhost() {
    std::string hosts = dir_.file("hosts");
    writeFile(hosts, kHosts, 0644);
    savedNamespace_ = open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (savedNamespace_ < 0) {
        why_ = failure("reading the mount namespace");
    } else if (unshare(CLONE_NEWNS) != 0) {
        why_ = failure("unshare(CLONE_NEWNS) (run as root)");
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // Nothing bound here may reach the machine's own /etc/hosts.
        why_ = failure("making / private");
    } else if (mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
        why_ = failure("binding /etc/hosts");
    }
}

Ipv6Localhost::~Ipv6Localhost() {
    if (savedNamespace_ < 0) return;
    (void)setns(savedNamespace_, CLONE_NEWNS);
    close(savedNamespace_);
}

}  // namespace testsupport
