#pragma once
// A small HTTPS server for probes and tunnels: answers every request with one
// fixed status, over TLS with the client's own certificate or, standing for
// another user's server, a self-signed one it makes itself.

#include <openssl/ssl.h>
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Client: the pair in the in-process manager's directory, made when missing.
// Foreign: a self-signed one of its own. ForeignChainedToClient: that one
// followed in the handshake by the client's certificate, which every local
// user can read, so the chain holds the client's key.
enum class ServerCertificate { Client, Foreign, ForeignChainedToClient };
// The loopback address a TCP server listens on.
enum class Loopback { V4, V6 };

class TlsTestServer {
public:
    // On 127.0.0.1 (or ::1) at port (a free one when 0).
    explicit TlsTestServer(int status, ServerCertificate certificate = ServerCertificate::Client, int port = 0,
                           Loopback address = Loopback::V4);
    // Another local user's server with the client's own certificate and key
    // (as one who owns a host the client started a server on has them): a
    // child process that took the pair and then became uid owner (group
    // owner too) before it listens on 127.0.0.1 at port (a free one when 0).
    TlsTestServer(int status, uid_t owner, int port);
    // On a unix socket at socketPath (mode 0666, so a test user's sshd can forward to it).
    TlsTestServer(int status, const std::string& socketPath,
                  ServerCertificate certificate = ServerCertificate::Client);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int port() const { return port_; }
    // The request lines received so far, such as "GET /version HTTP/1.1".
    std::vector<std::string> requests() const;

private:
    void start(int listenFd);
    void serve();
    void answer(int client);
    [[noreturn]] void serveAs(uid_t owner, int report);
    void keep(const std::string& request);

    int status_;
    int port_ = 0;
    std::string socketPath_;
    SSL_CTX* context_ = nullptr;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    // Another user's server: its process, and the pipe its request lines come through.
    pid_t child_ = -1;
    int reports_ = -1;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> requests_;
};

// A port of 127.0.0.1 that takes connections and never says a word, as a
// stopped server or a host gone silent behind a live tunnel does.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port of 127.0.0.1 that nothing listens on right now, outside the range of
// outgoing connections' ports.
int closedPort();
// Whether 127.0.0.1 or ::1 accepts a connection on the port ("localhost" for a browser).
bool localhostAccepts(int port);

}  // namespace testsupport
