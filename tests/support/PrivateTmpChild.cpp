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
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) return false;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        text.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

std::string inPrivateTmp(const std::function<std::string()>& body) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return "no pipe for the child's report";
    pid_t child = fork();
    if (child < 0) return "no child";
    if (child == 0) {
        close(report[0]);
        std::string why = enterPrivateTmp();
        writeAllTo(report[1], why.empty() ? body() : "no private /tmp: " + why);
        _exit(0);
    }
    close(report[1]);
    std::string text;
    bool ended = readUntilEnd(report[0], text);
    close(report[0]);
    if (!ended) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return ended ? text : text + "(the child hung and was killed)";
}

}  // namespace testsupport
