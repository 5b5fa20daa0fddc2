// The stand-in web IDE server: HTTPS on a unix socket or a loopback port until it is killed.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

#include "Listener.h"
#include "RunFiles.h"
#include "ServerOptions.h"
#include "TlsConnection.h"

namespace {

// Connections beyond this many at once are closed as soon as they are accepted.
constexpr int maxOpenConnections = 64;

int failure(const std::string& error) {
    std::fprintf(stderr, "vireo-ide-server: %s\n", error.c_str());
    return 1;
}

// Only for the startup line: the socket path when one was given, else the loopback address with
// the port.
std::string boundAddress(const ServerOptions& options) {
    if (!options.socketPath.empty()) return options.socketPath;
    return "127.0.0.1:" + std::to_string(options.port);
}

[[noreturn]] void acceptLoop(int listener, SSL_CTX* context, const std::string& token) {
    // Only this loop increments the counter and worker threads only decrement it, so the check
    // then increment below cannot push it past the limit.
    static std::atomic<int> openConnections{0};
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // EINTR and ECONNABORTED retry at once; any other failure waits 100 ms so that a
            // lasting error does not spin the loop.
            if (errno != EINTR && errno != ECONNABORTED) usleep(100000);
            continue;
        }
        if (openConnections.load() >= maxOpenConnections) {
            close(fd);
            continue;
        }
        ++openConnections;
        // The context and fd are copied into the thread; the token is taken by reference and stays
        // valid because main's token is static.
        std::thread([context, fd, &token] {
            serveConnection(context, fd, token);
            --openConnections;
        }).detach();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A launcher's inherited pipe held open here would keep its reader waiting for good.
    close_range(3, ~0U, 0);
    // With SIGPIPE ignored, writing to a peer that has gone returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    ServerOptions options;
    std::string error;
    if (!parseServerOptions(argc, argv, options, error)) return failure(error);
    SSL_CTX* context = makeTlsContext(options.certFile, options.keyFile, error);
    if (context == nullptr) return failure(error);
    // Static so that the reference the detached connection threads hold outlives main's stack
    // frame.
    static const std::string token = makeToken();
    if (token.empty()) return failure("no random source for the access token");
    int listener = openListener(options, error);
    if (listener < 0) return failure(error);

    std::vector<std::string> runFiles = {options.tokenFile, options.pidFile};
    if (!options.socketPath.empty()) runFiles.push_back(options.socketPath);
    // Registered before any run file is written, so a termination during startup still removes
    // them.
    removeOnTermination(runFiles);
    // The token file comes last: once it exists the server is listening.
    if (!writeOwnerOnlyFile(options.pidFile, std::to_string(getpid()) + "\n", error) ||
        !writeOwnerOnlyFile(options.tokenFile, token + "\n", error)) {
        // On a failed write every run file is unlinked, including one that was never created.
        for (const std::string& path : runFiles) unlink(path.c_str());
        return failure(error);
    }
    std::printf("vireo-ide-server %s listening on %s\n", SERVER_VERSION, boundAddress(options).c_str());
    // Flushed at once because the loop below never returns, and a buffered line would otherwise
    // not reach a pipe reader.
    std::fflush(stdout);
    acceptLoop(listener, context, token);
}
