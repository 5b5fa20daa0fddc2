#include "PasswordHandoff.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "ConfigManager.h"
#include "HandoffBlock.h"
#include "Logger.h"
#include "SecretWipe.h"

namespace {

constexpr int kAcceptFailed = -1;
constexpr int kKeepWaiting = -2;

void logFailure(const char* words) { loggerError(words, std::strerror(errno)); }

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Takes what the command printed; false once it has ended (end of stream).
bool readPrinted(int commandFd, std::string* early) {
    char piece[4096];
    ssize_t n = read(commandFd, piece, sizeof piece);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n > 0 && early != nullptr) early->append(piece, static_cast<size_t>(n));
    return n > 0;
}

}  // namespace

PasswordHandoff::PasswordHandoff(const char* sockpath) : path_(sockpath) {
    unlink(sockpath);
    sockaddr_un address{};
    if (path_.size() >= sizeof address.sun_path) {
        loggerError("send_passwd bind error:", std::strerror(ENAMETOOLONG));
        return;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        logFailure("send_passwd socket error:");
        return;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    // The socket's own mode is the one its name appears with: never, even
    // for an instant, open to other users.
    if (fchmod(fd, 0600) != 0) {
        logFailure("send_passwd chmod error:");
        close(fd);
        return;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        logFailure("send_passwd bind error:");
        close(fd);
        return;
    }
    bound_ = true;
    // Again on the name, before listening, wherever the socket's mode is not carried over.
    if (chmod(sockpath, 0600) != 0) {
        logFailure("send_passwd chmod error:");
        close(fd);
        return;
    }
    if (listen(fd, 1) != 0) {
        logFailure("send_passwd listen error:");
        close(fd);
        return;
    }
    listenFd_ = fd;
}

PasswordHandoff::~PasswordHandoff() { shut(); }

void PasswordHandoff::shut() {
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    if (bound_) unlink(path_.c_str());
    bound_ = false;
}

// The peer, kAcceptFailed, or kKeepWaiting when the peer left again or was
// another user's process, which is closed and must not end the wait.
int PasswordHandoff::acceptOwnPeer() {
    int peer = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
        if (errno == EAGAIN || errno == ECONNABORTED) return kKeepWaiting;
        logFailure("send_passwd accept error:");
        return kAcceptFailed;
    }
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == geteuid())
        return peer;
    loggerError("send_passwd peer of another user refused, uid:", credentials.uid);
    close(peer);
    return kKeepWaiting;
}

// One answer only: a later prompt of the same login finds no socket.
PasswordHandoff::Result PasswordHandoff::serve(const std::string& password, int commandFd, std::string* early,
                                               size_t earlyCap, std::chrono::seconds wait) {
    Result result = waitForPeer(password, commandFd, early, earlyCap, wait);
    shut();
    return result;
}

PasswordHandoff::Result PasswordHandoff::waitForPeer(const std::string& password, int commandFd, std::string* early,
                                                     size_t earlyCap, std::chrono::seconds wait) {
    if (!ready()) return Result::Failed;
    auto deadline = std::chrono::steady_clock::now() + wait;
    int peer = -1;
    while (peer < 0) {
        pollfd watched[2] = {{listenFd_, POLLIN, 0}, {commandFd, POLLIN, 0}};
        int events = poll(watched, commandFd >= 0 ? 2 : 1, millisecondsUntil(deadline));
        if (events < 0 && errno == EINTR) continue;
        if (events < 0) {
            logFailure("send_passwd select error:");
            return Result::Failed;
        }
        if (events == 0) {
            // ssh asks only after some seven round trips: on a slow link that
            // is no refused login.
            loggerError("send_passwd accept timeout: the host asked for no password within ", wait.count(), " s");
            return Result::Failed;
        }
        if (watched[0].revents != 0) {
            peer = acceptOwnPeer();
            if (peer == kAcceptFailed) return Result::Failed;
        } else if (!readPrinted(commandFd, early)) {
            loggerDebug("send_passwd not asked: the command ended first");
            return Result::Ended;
        } else if (early != nullptr && early->size() > earlyCap) {
            loggerError("send_passwd not asked: the command printed past its cap of ", earlyCap, " bytes first");
            return Result::Failed;
        }
    }
    loggerDebug("send passwd start send");
    char block[kBlockSize] = {};
    password.copy(block, kBlockSize);
    // A peer that went away must not end the client with SIGPIPE.
    ssize_t sent = send(peer, block, kBlockSize, MSG_NOSIGNAL);
    wipeBytes(block, kBlockSize);
    if (sent < 0) logFailure("send_passwd send error:");
    close(peer);
    if (sent < 0) return Result::Failed;
    loggerDebug("send_passwd send finish");
    return Result::Sent;
}

bool ConfigManager::send_pwd(std::string password, const char* sockpath, HandoffCommand* command) {
    PasswordHandoff handoff(sockpath);
    PasswordHandoff::Result handed = PasswordHandoff::Result::Failed;
    if (command == nullptr) {
        handed = handoff.serve(password);
    } else if (handoff.ready()) {
        int out = command->start();
        if (out >= 0) handed = handoff.serve(password, out, command->early, command->earlyCap, command->wait);
    }
    wipeString(password);
    if (command != nullptr) command->handed = handed;
    return handed == PasswordHandoff::Result::Sent;
}
