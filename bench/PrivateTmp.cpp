/*
 * Gives a benchmark process a /tmp of its own. enterPrivateTmp leaves the shared mount namespace
 * and covers /tmp with a fresh tmpfs. It then binds the old X socket directory back through a
 * descriptor opened before the cover. setUpBench checks the argument before any namespace change,
 * so a bad argument exits with 2 first.
 */
#include "PrivateTmp.h"

#include <sched.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

namespace {
std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
}  // namespace

std::string enterPrivateTmp() {
    if (unshare(CLONE_NEWNS) != 0) return failure("unshare(CLONE_NEWNS) (run as root)");
    // Without this, mounts made below could propagate back into the parent namespace, where other
    // processes would see them.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failure("making / private");
    // A descriptor held on the old socket directory outlives covering /tmp and is bound back from there.
    int sockets = open("/tmp/.X11-unix", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mount("bench-tmp", "/tmp", "tmpfs", 0, "mode=1777") != 0) return failure("mounting a tmpfs on /tmp");
    // If the X socket directory did not exist before, this is not an error; the new /tmp simply
    // has none.
    if (sockets < 0) return "";
    mkdir("/tmp/.X11-unix", 01777);
    std::string held = "/proc/self/fd/" + std::to_string(sockets);
    bool bound = mount(held.c_str(), "/tmp/.X11-unix", nullptr, MS_BIND, nullptr) == 0;
    std::string result = bound ? "" : failure("binding the X sockets");
    close(sockets);
    return result;
}

int setUpBench(int argc, char** argv, double fallback, const char* argumentName, double& value, bool whole) {
    value = argc > 1 ? std::atof(argv[1]) : fallback;
    // With whole set, an argument of 0.9 floors to 0 and is refused below.
    if (whole) value = std::floor(value);
    if (value <= 0) {
        std::fprintf(stderr, "usage: %s [%s]\n", argv[0], argumentName);
        return 2;
    }
    std::string why = enterPrivateTmp();
    if (!why.empty()) {
        std::fprintf(stderr, "no private /tmp: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

}  // namespace bench
