// The askpass program that ssh and scp start: fetches the password from the
// client's one-shot hand-off socket named by MYSOCKPATH and prints it for ssh.
// On any failure it prints nothing and exits non-zero, so ssh sees no answer.
//
// The hand-off serves one answer: a later prompt of the same login means the
// answer was refused (or never came). ssh runs with -q and reports no refusal
// itself, so this program says it on the error stream, which the client reads.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "HandoffBlock.h"

namespace {

int connectTo(const char* path) {
    sockaddr_un address{};
    if (std::strlen(path) >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(const char* text, size_t size) {
    while (size > 0) {
        ssize_t n = write(STDOUT_FILENO, text, size);
        if (n <= 0) return false;
        text += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int refuse() {
    (void)write(STDERR_FILENO, kNoAnswerLine, sizeof kNoAnswerLine - 1);
    return 1;
}

}  // namespace

int main() {
    const char* path = std::getenv("MYSOCKPATH");
    if (path == nullptr || *path == '\0') return refuse();
    int fd = connectTo(path);
    if (fd < 0) return refuse();

    char answer[kAnswerSize];
    size_t length = fetchAnswer(fd, answer);
    close(fd);
    if (length == 0) {
        explicit_bzero(answer, sizeof answer);
        return refuse();
    }
    bool written = writeAll(answer, length);
    explicit_bzero(answer, sizeof answer);
    return written ? 0 : 1;
}
