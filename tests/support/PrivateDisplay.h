#pragma once
// An X server of the test's own (Xvfb on a free display) with
// Debian's openbox as EWMH window manager, for tests that must not disturb
// or be disturbed by the gui tests sharing the suite's X server. Both are
// stopped by their pids, and end with the test program if it dies.

#include <string>

#include <sys/types.h>

namespace testsupport {

class PrivateDisplay {
public:
    // Starts Xvfb and points DISPLAY at it. One per test program: the
    // toolkit keeps its connection to the first display it opened.
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    // Starts openbox and waits until it manages the screen.
    void startWindowManager();
    const std::string& name() const { return name_; }

private:
    std::string name_;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
};

}  // namespace testsupport
