/*
 * Runs a function in a forked child and brings back the string it returns through a pipe. The
 * constructor forks and keeps the read end; wait() reads until the child closes its end or two
 * minutes pass, kills a child that hung, then reaps it. wait() stores the result, so later calls,
 * including the one in the destructor, just return it. inPrivateTmp wraps the body so that the
 * child first moves into a /tmp of its own, and returns the failure instead of running the body
 * when that cannot be done.
 */
#include "PrivateTmpChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "PrivateTmp.h"

namespace testsupport {

namespace {

// Only a hang takes this long; a child that works reports within seconds.
constexpr auto kChildBound = std::chrono::minutes(2);

// write may take only part of the text, so the loop goes on from where it stopped; a failed or
// zero write gives up, and the parent then gets a shortened report.
void writeAllTo(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Everything the child writes until it ends, or "" and false past the bound.
bool readUntilEnd(int fd, std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + kChildBound;
    for (;;) {
        // The time left is worked out again on each round, so the whole read stays within
        // kChildBound however many reads it takes.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) return false;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // read gives 0 once every write end is closed, which happens when the child exits; an
        // error other than EINTR also ends the loop as a finished child.
        if (n <= 0) return true;
        text.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::function<std::string()>& body) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        result_ = "no pipe for the child's report";
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(report[0]);
        // _exit skips the atexit handlers and static destructors that the child inherited from the
        // parent.
        writeAllTo(report[1], body());
        _exit(0);
    }
    // The parent must drop its own write end, or read would never see end of file.
    close(report[1]);
    if (pid_ < 0) {
        close(report[0]);
        result_ = "no child";
        return;
    }
    report_ = report[0];
}

ChildProcess::~ChildProcess() { wait(); }

std::string ChildProcess::wait() {
    // report_ is -1 after a first wait or when the constructor failed, so the stored result is
    // returned again.
    if (report_ < 0) return result_;
    bool ended = readUntilEnd(report_, result_);
    close(report_);
    report_ = -1;
    if (!ended) {
        kill(pid_, SIGKILL);
        result_ += "(the child hung and was killed)";
    }
    // The child is reaped only after its report is read, so a child blocked writing a long report
    // into a full pipe can still finish.
    waitpid(pid_, nullptr, 0);
    return result_;
}

std::string inPrivateTmp(const std::function<std::string()>& body) {
    // The lambda holds body by reference; the temporary ChildProcess lives until wait() returns,
    // and body runs only in the child.
    return ChildProcess([&] {
        std::string why = enterPrivateTmp();
        return why.empty() ? body() : "no private /tmp: " + why;
    }).wait();
}

}  // namespace testsupport
