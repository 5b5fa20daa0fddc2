#pragma once
// A stand-in browser: an executable script that records the arguments of
// every call, for tests of the browser launch.

#include <string>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

class BrowserWrapper {
public:
    // The script is named name, in a directory of its own; after recording
    // a call it runs the shell lines of behaviour.
    explicit BrowserWrapper(const std::string& name = "browser", const std::string& behaviour = "");
    const std::string& path() const { return path_; }
    // The arguments of each call so far, oldest first, byte for byte.
    std::vector<std::vector<std::string>> calls() const;
    // When each call was recorded, in nanoseconds of `date +%s%N`, oldest first.
    std::vector<long long> callTimes() const;
    // The browser is started in the background: waits until count calls are recorded.
    bool waitForCalls(size_t count, int timeoutMs = 120000) const;

private:
    TempDir dir_;
    std::string path_;
};

}  // namespace testsupport
