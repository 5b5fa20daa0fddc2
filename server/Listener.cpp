/*
 * Opens the server's listening descriptor, close-on-exec: either an owner-only unix socket at the
 * given path, which replaces only a stale socket file, or TCP on 127.0.0.1. Every failure closes
 * what was opened and returns -1 with a text in error.
 */
#include "Listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

static int fail(int fd, const std::string& what, std::string& error) {
    // The message is built before close, which could change errno.
    error = what + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
}

// A socket file that still accepts belongs to a live server; only a stale one is replaced.
static bool socketInUse(const sockaddr_un& address) {
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    bool inUse = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return inUse;
}

static int openUnixListener(const std::string& path, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero copied with the path.
    if (path.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + path;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat existing {};
    // lstat, not stat, so a symbolic link at the path is reported as not a socket instead of being
    // followed.
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            error = "not a socket: " + path;
            return -1;
        }
        if (socketInUse(address)) {
            error = "another server listens on " + path;
            return -1;
        }
        // The file is removed only after the probe connect failed, as it does when nobody listens
        // on it.
        unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(fd, "socket", error);
    // The socket file is owner-only from the moment it exists.
    mode_t previous = umask(0077);
    int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // umask is process-wide, so it is restored right after bind.
    umask(previous);
    if (bound != 0) return fail(fd, "bind " + path, error);
    if (listen(fd, 16) != 0) return fail(fd, "listen", error);
    return fd;
}

static int openTcpListener(int port, std::string& error) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(fd, "socket", error);
    int reuse = 1;
    // SO_REUSEADDR lets a restarted server bind the port while old connections linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(fd, "bind 127.0.0.1:" + std::to_string(port), error);
    if (listen(fd, 16) != 0) return fail(fd, "listen", error);
    return fd;
}

int openListener(const ServerOptions& options, std::string& error) {
    if (!options.socketPath.empty()) return openUnixListener(options.socketPath, error);
    return openTcpListener(options.port, error);
}
