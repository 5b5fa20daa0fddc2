#pragma once
// Runs a piece of a test in a child process with a /tmp of its own (a fresh
// tmpfs in a mount namespace of its own; the tests run as root), so that it
// may plant files of other users at the shared names without touching the
// machine's /tmp or the other tests' log.

#include <sys/types.h>

#include <functional>
#include <string>

namespace testsupport {

// A child process of this one running body (a second client of the same
// home, say) while this one goes on. Fork it before this process starts
// threads of its own for the work at hand: the child gets no other thread.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<std::string()>& body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // What body returned, or why there was none (it hung past a generous bound).
    std::string wait();

private:
    pid_t pid_ = -1;
    int report_ = -1;
    std::string result_;
};

// What body returned in the child, or why there was none (the child hung
// past a generous bound, or no private /tmp could be made).
std::string inPrivateTmp(const std::function<std::string()>& body);

}  // namespace testsupport
