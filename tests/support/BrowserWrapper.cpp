/*
 * Writes an executable shell script that records each of its runs as one file in a calls directory
 * beside it, and reads those records back. The constructor creates that directory and the script.
 * calls, callTimes and waitForCalls all list the directory through recordNames. Record names begin
 * with the nanosecond time of the call, so sorting them puts the calls in order.
 */
#include "BrowserWrapper.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace testsupport {

namespace {

// Each call leaves one file, named by its time, holding NUL-ended arguments;
// it is renamed into place only once complete.
const std::string kScript =
    "#!/bin/sh\n"
    "calls=\"$(dirname \"$0\")/calls\"\n"
    "part=\"$calls/.$$\"\n"
    "printf '%s\\0' \"$@\" >\"$part\"\n"
    "mv \"$part\" \"$calls/$(date +%s%N).$$\"\n";

// Skips every name starting with a dot. That hides . and .., and also the script's half-written
// .PID files, so a call counts only after its mv.
std::vector<std::string> recordNames(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(directory.c_str())) {
        while (dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(listing);
    }
    // Lexical order. Timestamps with the same number of digits sort this way in time order, oldest
    // first.
    std::sort(names.begin(), names.end());
    return names;
}

// Every argument was written followed by a NUL, so each word ends at one. For example, "a\0\0"
// gives "a" and then "" (an empty argument). Text after the last NUL is not returned.
std::vector<std::string> splitAtNul(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        words.push_back(text.substr(start, end - start));
    return words;
}

}  // namespace

BrowserWrapper::BrowserWrapper(const std::string& name, const std::string& behaviour) : path_(dir_.file(name)) {
    // The calls directory must exist before the script first runs, because the script writes into
    // it without creating it.
    mkdir(dir_.file("calls").c_str(), 0755);
    writeFile(path_, kScript + behaviour, 0755);
}

std::vector<std::vector<std::string>> BrowserWrapper::calls() const {
    std::vector<std::vector<std::string>> result;
    for (const std::string& name : recordNames(dir_.file("calls")))
        result.push_back(splitAtNul(readFile(dir_.file("calls/" + name))));
    return result;
}

std::vector<long long> BrowserWrapper::callTimes() const {
    std::vector<long long> times;
    // stoll reads only the leading digits and stops at the dot before the pid. For example,
    // "123.4242" gives 123.
    for (const std::string& name : recordNames(dir_.file("calls"))) times.push_back(std::stoll(name));
    return times;
}

bool BrowserWrapper::waitForCalls(size_t count, int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls the listing every 20 ms. Only completed records count, because partial files start
    // with a dot.
    while (recordNames(dir_.file("calls")).size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace testsupport
