#include "PrivateTmp.h"

#include <sched.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {
std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A directory under /tmp that the fresh tmpfs would hide: held open before the
// mount, bound back at its own path after it.
struct HiddenDirectory {
    std::string path;
    int fd = -1;
};

HiddenDirectory holdIfUnderTmp(const char* path) {
    char resolved[PATH_MAX];
    char tmp[PATH_MAX];
    if (realpath(path, resolved) == nullptr || realpath("/tmp", tmp) == nullptr) return {};
    std::string under = std::string(tmp) + "/";
    if (std::string(resolved).compare(0, under.size(), under) != 0) return {};
    return {resolved, open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
}

std::string bindBack(const HiddenDirectory& directory, mode_t mode) {
    if (directory.fd < 0) return "";
    // mkdir -p: the checkout may lie several levels below /tmp.
    for (size_t slash = directory.path.find('/', 1); slash != std::string::npos;
         slash = directory.path.find('/', slash + 1))
        mkdir(directory.path.substr(0, slash).c_str(), 0755);
    mkdir(directory.path.c_str(), mode);
    std::string held = "/proc/self/fd/" + std::to_string(directory.fd);
    bool bound = mount(held.c_str(), directory.path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    std::string result = bound ? "" : failure(("binding back " + directory.path).c_str());
    close(directory.fd);
    return result;
}
}  // namespace

std::string enterPrivateTmp() {
    if (unshare(CLONE_NEWNS) != 0) return failure("unshare(CLONE_NEWNS) (run as root)");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failure("making / private");
    // The X sockets, and the checkout the program runs from when it lies under /tmp.
    HiddenDirectory sockets = holdIfUnderTmp("/tmp/.X11-unix");
    HiddenDirectory checkout = holdIfUnderTmp(".");
    if (mount("private-tmp", "/tmp", "tmpfs", 0, "mode=1777") != 0) return failure("mounting a tmpfs on /tmp");
    std::string result = bindBack(sockets, 01777);
    std::string second = bindBack(checkout, 0755);
    return result.empty() ? second : result;
}

}  // namespace testsupport
