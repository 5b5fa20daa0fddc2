#pragma once
// Small fixtures shared by the test programs.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under $TMPDIR (else /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
// The bytes past offset; all of the file when it is shorter than offset (the
// log, archived meanwhile). The shared log grows to megabytes while tests run.
std::string readFileFrom(const std::string& path, long offset);
long logFileSize();
// The names in a directory, "." and ".." left out, sorted.
std::vector<std::string> namesIn(const std::string& dir);
void writeFile(const std::string& path, const std::string& text, int mode = 0644);

// What the shared log file gained since this object was made. A client run
// as another user writes its own file in its home instead while the shared
// one is someone else's: given that home, this follows both.
class LogTail {
public:
    LogTail();
    explicit LogTail(const std::string& clientHome);
    std::string text() const;
    std::vector<std::string> lines() const;
    // The error lines among them, for the message of a failed wait.
    std::string errors() const;

private:
    struct Place {
        std::string path;
        long start;
    };
    std::vector<Place> places_;
};

// The two event pipes as real pipes, with a reader for what the workers sent.
class EventPipes {
public:
    EventPipes();
    ~EventPipes();
    EventPipes(const EventPipes&) = delete;
    EventPipes& operator=(const EventPipes&) = delete;
    // Lines written so far (without newline), read without blocking.
    std::vector<std::string> events();
    std::vector<std::string> choices();

private:
    int saved_[4];
};

// Sets the process's umask for one test and puts the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    unsigned saved_;
};

// The permission bits of path (type bits left out), or -1 when it is missing.
int permissionsOf(const std::string& path);

// Runs a shell command and returns its standard output.
std::string shell(const std::string& command);

using Seconds = std::chrono::duration<double>;
// Checks done() every 50 ms until it holds; false when it still fails once
// the time is up. The wait ends on the clock, not after a number of checks
// that each cost an unknown time on a loaded machine.
bool waitUntil(const std::function<bool()>& done, Seconds limit);

}  // namespace testsupport
