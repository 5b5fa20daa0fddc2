/*
 * Produces out-of-space failures in two ways: a forked child under RLIMIT_FSIZE, and a 16 KiB
 * tmpfs mounted in a private mount namespace. ownMountNamespace computes its result once and
 * caches it, so every later FullFileSystem reuses either the namespace or its failure text. The
 * mount is detached when the object is destroyed. fill writes a filler file until a write fails.
 */
#include "FileSizeLimit.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace testsupport {

bool runUnderFileSizeLimit(rlim_t bytes, const std::function<void()>& work) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {bytes, bytes};
        // Exit code 2 signals that the limit could not be set. The parent reads it as failure,
        // like any nonzero exit.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        work();
        // _exit skips the atexit handlers and stdio buffers the child inherited from the parent.
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {
std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Once per process: this thread's mounts then propagate nowhere.
std::string ownMountNamespace() {
    static const std::string failure = [] {
        if (unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS) (run as root)");
        // Marking / as private, recursively, keeps the later tmpfs mount from propagating to
        // mounts outside this namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("making / private");
        return std::string();
    }();
    return failure;
}
}  // namespace

FullFileSystem::FullFileSystem(const std::string& dir) : dir_(dir), failure_(ownMountNamespace()) {
    if (failure_.empty() && mount("full-fs", dir.c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0)
        failure_ = failed("mounting a small tmpfs");
}

FullFileSystem::~FullFileSystem() {
    if (failure_.empty()) umount2(dir_.c_str(), MNT_DETACH);
}

bool FullFileSystem::fill() {
    int fd = open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char block[512] = {};
    ssize_t written;
    while ((written = write(fd, block, sizeof block)) > 0) {
    }
    // A part block may still fit: byte by byte up to the last.
    while ((written = write(fd, block, 1)) > 0) {
    }
    // Succeeds only if the last write failed with ENOSPC. Any other error, such as EFBIG, reports
    // false.
    const bool full = written < 0 && errno == ENOSPC;
    close(fd);
    return full;
}

}  // namespace testsupport
