// The block the askpass program reads from the hand-off peer, sent here in
// pieces of the sizes the input's first byte picks, so reads end early. The
// answer must be the bytes before the first zero of the first 32 and a line
// feed, or none when fewer than 32 bytes came.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "FuzzCheck.h"
#include "HandoffBlock.h"

namespace {

void sendInPieces(int fd, std::string bytes, size_t piece) {
    for (size_t sent = 0; sent < bytes.size(); sent += piece) {
        size_t length = std::min(piece, bytes.size() - sent);
        if (send(fd, bytes.data() + sent, length, MSG_NOSIGNAL) < 0) break;
        std::this_thread::yield();
    }
    shutdown(fd, SHUT_WR);
}

std::string expectedAnswer(const std::string& bytes) {
    if (bytes.size() < kBlockSize) return "";
    std::string block = bytes.substr(0, kBlockSize);
    return block.substr(0, block.find('\0')) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] % kBlockSize + 1;
    std::string bytes = fuzzcheck::text(data + 1, size - 1);

    int pair[2];
    fuzzcheck::require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "no socket pair");
    std::thread peer(sendInPieces, pair[1], bytes, piece);
    char answer[kAnswerSize];
    size_t length = fetchAnswer(pair[0], answer);
    close(pair[0]);
    peer.join();
    close(pair[1]);

    fuzzcheck::require(std::string(answer, length) == expectedAnswer(bytes), "wrong answer to the block");
    return 0;
}
