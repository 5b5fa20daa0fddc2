#include "HandoffBlock.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kReadTimeoutSeconds = 15;

// A socket someone else put at the path must not choose what ssh is told.
bool servedByOwnUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

bool readBlock(int fd, char* block) {
    timeval timeout{kReadTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    size_t done = 0;
    while (done < kBlockSize) {
        ssize_t n = read(fd, block + done, kBlockSize - done);
        // A read with a receive time-out ends with EINTR after a stop and continue.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

size_t fetchAnswer(int fd, char (&answer)[kAnswerSize]) {
    std::memset(answer, 0, sizeof answer);
    if (!servedByOwnUser(fd) || !readBlock(fd, answer)) return 0;
    size_t length = strnlen(answer, kBlockSize);
    answer[length] = '\n';
    return length + 1;
}
