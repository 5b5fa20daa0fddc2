/*
 * Implements the small fixtures shared by the tests: temporary directories, whole and partial file
 * reads, log tails, a umask guard, replacement event pipes, a shell runner and a clock-bounded
 * wait. The guards take some process state in their constructor and restore or remove it in their
 * destructor, so each must outlive the code under test that uses that state. LogTail records file
 * sizes when it is made and later reads only past them. EventPipes swaps the global event_fd and
 * event_choicefd pairs for fresh pipes and puts the old descriptors back.
 */
#include "TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "EventPipes.h"
#include "Logger.h"

namespace testsupport {

TempDir::TempDir() {
    const char* parent = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X's in place, so pattern itself becomes the directory's path.
    std::string pattern = std::string(parent != nullptr && *parent != '\0' ? parent : "/tmp") + "/vireo-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// The result is ignored, so a failed removal never throws from a destructor.
TempDir::~TempDir() { (void)std::system(("rm -rf '" + path_ + "'").c_str()); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string readFileFrom(const std::string& path, long offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    // A file now shorter than offset is read from 0. For example, 1000 bytes recorded and 200 now
    // gives all 200; exactly 1000 now gives nothing.
    if (in.tellg() >= offset) in.seekg(offset);
    else in.seekg(0);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return names;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    // readdir gives no set order, so the names are sorted.
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::string& path, const std::string& text, int mode) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // chmod after writing sets the exact mode whatever the umask was. A file that already existed
    // gets the mode too.
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

ScopedUmask::ScopedUmask(unsigned mask) : saved_(umask(static_cast<mode_t>(mask))) {}
ScopedUmask::~ScopedUmask() { umask(static_cast<mode_t>(saved_)); }

int permissionsOf(const std::string& path) {
    struct stat info {};
    // 07777 keeps setuid, setgid and sticky along with rwx. For example, st_mode 0100644 gives
    // 0644.
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

static long fileSize(const std::string& path) {
    struct stat info {};
    // A missing file counts as 0, so a log that appears later is read whole.
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

long logFileSize() { return fileSize(LOG_FILE_PATH); }

LogTail::LogTail() : places_{{LOG_FILE_PATH, logFileSize()}} {}

// Delegating first puts the shared log ahead of the client's own, so text() returns the shared
// log's gain first.
LogTail::LogTail(const std::string& clientHome) : LogTail() {
    const std::string own = clientHome + "/.vireo-ide-remote/vireoide-webclient.log";
    places_.push_back({own, fileSize(own)});
}

std::string LogTail::text() const {
    std::string text;
    for (const Place& place : places_) text += readFileFrom(place.path, place.start);
    return text;
}

std::vector<std::string> LogTail::lines() const {
    std::vector<std::string> result;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

std::string LogTail::errors() const {
    std::string found;
    for (const std::string& line : lines())
        if (line.find("[LOG_LEVEL_ERROR]") != std::string::npos) found += line + "\n";
    return found;
}

static void makePipe(int fds[2]) {
    if (!CreateEventPipe(fds)) throw std::runtime_error("pipe failed");
    // Only the read end is non-blocking, so drain() stops once the pipe is empty instead of
    // waiting for a writer.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
}

EventPipes::EventPipes()
    : saved_{event_fd[0], event_fd[1], event_choicefd[0], event_choicefd[1]} {
    makePipe(event_fd);
    makePipe(event_choicefd);
}

EventPipes::~EventPipes() {
    // Only the test's own pipes are closed; the saved ones are left open for the code that had
    // them.
    for (int fd : {event_fd[0], event_fd[1], event_choicefd[0], event_choicefd[1]}) close(fd);
    event_fd[0] = saved_[0];
    event_fd[1] = saved_[1];
    event_choicefd[0] = saved_[2];
    event_choicefd[1] = saved_[3];
}

static std::vector<std::string> drain(int fd) {
    std::string text;
    char buffer[4096];
    // With the write end still open, an empty pipe makes read return -1 (EAGAIN), which ends the
    // loop. A last line without a newline still becomes a line.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> EventPipes::events() { return drain(event_fd[0]); }
std::vector<std::string> EventPipes::choices() { return drain(event_choicefd[0]); }

std::string shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // pclose waits for the command to end. Its exit status is dropped, and standard error is not
    // captured unless the command redirects it.
    pclose(pipe);
    return output;
}

bool waitUntil(const std::function<bool()>& done, Seconds limit) {
    // For example, limit 0.2 s gives checks at about 0, 50, 100 and 150 ms, then the final check
    // below.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
    do {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    // A condition met during the last sleep still counts.
    return done();
}

}  // namespace testsupport
