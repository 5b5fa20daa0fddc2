#pragma once
// Runs work in a forked child whose files may not grow past a limit, as on a
// full disk: writes beyond it fail with EFBIG (SIGXFSZ is ignored there).

#include <sys/resource.h>

#include <functional>

namespace testsupport {

// True when the child ran work and exited normally.
bool runUnderFileSizeLimit(rlim_t bytes, const std::function<void()>& work);

}  // namespace testsupport
