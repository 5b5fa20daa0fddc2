#pragma once
// Two ways to a full disk: a forked child whose files may not grow past a
// limit, and a tiny file system mounted for the test.

#include <sys/resource.h>

#include <functional>
#include <string>

namespace testsupport {

// Runs work in a forked child whose writes beyond bytes fail with EFBIG
// (SIGXFSZ is ignored there). True when the child ran work and exited normally.
bool runUnderFileSizeLimit(rlim_t bytes, const std::function<void()>& work);

// A file system of a few KiB mounted over dir until destroyed, in a mount
// namespace of the calling thread's own, so that nothing outside the test
// sees it. Root only.
class FullFileSystem {
public:
    explicit FullFileSystem(const std::string& dir);
    ~FullFileSystem();
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    // "" when mounted, else what failed.
    const std::string& failure() const { return failure_; }
    // Takes every byte still free, as on a full disk; false when no write ended on ENOSPC.
    bool fill();

private:
    std::string dir_;
    std::string failure_;
};

}  // namespace testsupport
