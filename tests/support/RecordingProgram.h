#pragma once
// A stand-in for any program the client starts (a browser, ssh, scp): an
// executable script that records the arguments of every call.

#include <string>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

// A behaviour: after recording its call, the script loads the address of the
// page it was opened on in a headless chromium with the options the client
// passed, and keeps what it got as pages/<start time>.<pid>.html.
extern const std::string kLoadsPageHeadless;
// How long that chromium may take on a loaded machine, and how long a test
// waits for the page it keeps.
constexpr int kHeadlessSeconds = 240;
constexpr int kHeadlessPageWaitSeconds = kHeadlessSeconds + 60;

// A page a call was opened on as a file, as the script read it.
struct OpenedPage {
    // -1 when the call opened no file.
    int mode = -1;
    std::string text;
    // The address its refresh sends the browser on to, "&amp;" read back as "&".
    std::string address() const;
};

class RecordingProgram {
public:
    // The script is named name, in a directory of its own; after recording
    // a call it runs the shell lines of behaviour.
    explicit RecordingProgram(const std::string& name = "browser", const std::string& behaviour = "");
    const std::string& path() const { return path_; }
    // The arguments of each call so far, oldest first, byte for byte.
    std::vector<std::vector<std::string>> calls() const;
    // The page of each call, oldest first.
    std::vector<OpenedPage> openedPages() const;
    // When each call was recorded, in nanoseconds of `date +%s%N`, oldest first.
    std::vector<long long> callTimes() const;
    // The browser is started in the background: waits until count calls are recorded.
    bool waitForCalls(size_t count, int timeoutMs = 120000) const;
    // With kLoadsPageHeadless: waits until count pages are kept (at most
    // kHeadlessPageWaitSeconds) and gives what chromium got, oldest first.
    std::vector<std::string> loadedPages(size_t count) const;

private:
    bool waitForRecords(const std::string& directory, size_t count, int timeoutMs) const;

    TempDir dir_;
    std::string path_;
};

}  // namespace testsupport
