/*
 * Runs a small TLS HTTP server on a loopback TCP port or a unix socket. It answers every request
 * with one fixed status and keeps each request's first line. The constructor picks a certificate
 * context and binds a listener. It then either starts a thread running serve(), or forks a child
 * that becomes another user and serves there, sending its port and request lines back through a
 * report pipe. The destructor writes one byte to the wake pipe to end serve(), joins the thread or
 * waits for the child, then closes the descriptors and frees the context. SilentListener,
 * closedPort and localhostAccepts give a listener that never accepts, a port nobody listens on,
 * and a connect check.
 */
#include "TlsTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Certificate.h"
#include "ConfigManager.h"
#include "LocalPorts.h"

namespace testsupport {

namespace {

// Every failed setup step becomes a runtime_error that names the step.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("TlsTestServer: ") + what);
}

// A fresh P-256 key and a one-day certificate for localhost, signed by itself.
SSL_CTX* foreignContext() {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    check(context != nullptr, "SSL_CTX_new");
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    check(key != nullptr && cert != nullptr, "key");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The start is a minute in the past, so slight clock differences do not make the certificate
    // not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                               -1, 0);
    // Issuer equal to subject, signed with its own key below: self-signed.
    X509_set_issuer_name(cert, name);
    check(X509_sign(cert, key, EVP_sha256()) > 0, "sign");
    check(SSL_CTX_use_certificate(context, cert) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1, "use key");
    // The context keeps its own references, so the local ones are released.
    X509_free(cert);
    EVP_PKEY_free(key);
    return context;
}

ConfigManager* managerWithCertificate() {
    ConfigManager* manager = ConfigManager::getInstance(false);
    // A manager without its per-user directory would put the pair in the working directory.
    check(manager != nullptr && manager->certificatePath()[0] == '/', "no manager directory, so no client certificate");
    // Creates the pair at the manager's paths, so the server presents the same certificate the
    // client holds.
    ensure_certificate_files(manager->keyPath(), manager->certificatePath());
    return manager;
}

SSL_CTX* clientContext() {
    ConfigManager* manager = managerWithCertificate();
    // The server method, because this side accepts, even though the certificate is the client's.
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    check(context != nullptr, "SSL_CTX_new");
    check(SSL_CTX_use_certificate_file(context, manager->certificatePath().c_str(), SSL_FILETYPE_PEM) == 1 &&
              SSL_CTX_use_PrivateKey_file(context, manager->keyPath().c_str(), SSL_FILETYPE_PEM) == 1,
          "client certificate");
    return context;
}

// Her own leaf, then the client's certificate as the next link of the chain.
SSL_CTX* foreignChainedContext() {
    ConfigManager* manager = managerWithCertificate();
    SSL_CTX* context = foreignContext();
    // The "e" flag opens the file close-on-exec (glibc).
    FILE* in = std::fopen(manager->certificatePath().c_str(), "rbe");
    check(in != nullptr, "client certificate");
    X509* cert = PEM_read_X509(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    // add1 takes its own reference, so cert is freed afterwards.
    check(cert != nullptr && SSL_CTX_add1_chain_cert(context, cert) == 1, "chain");
    X509_free(cert);
    return context;
}

SSL_CTX* makeContext(ServerCertificate certificate) {
    switch (certificate) {
        case ServerCertificate::Client: return clientContext();
        case ServerCertificate::Foreign: return foreignContext();
        case ServerCertificate::ForeignChainedToClient: return foreignChainedContext();
    }
    // Reached only for a value outside the three named ones.
    return nullptr;
}

// reuseAddress: takes a port whose last connections still wait out their close, as servers do.
int listenTcp(int* port, Loopback loopback = Loopback::V4, bool reuseAddress = false) {
    sockaddr_storage address{};
    socklen_t size;
    // *port 0 lets the kernel choose. getsockname then writes the real number back, for example 0
    // in and 40123 out.
    if (loopback == Loopback::V4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4->sin_port = htons(static_cast<uint16_t>(*port));
        size = sizeof *v4;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        v6->sin6_port = htons(static_cast<uint16_t>(*port));
        size = sizeof *v6;
    }
    int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "socket");
    int on = 1;
    if (reuseAddress) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    check(bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0, "bind");
    check(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0, "getsockname");
    *port = ntohs(loopback == Loopback::V4 ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                           : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    check(listen(fd, 16) == 0, "listen");
    return fd;
}

int listenUnix(const std::string& path) {
    sockaddr_un address{};
    check(path.size() < sizeof address.sun_path, "socket path too long");
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "socket");
    // Removes a socket file left by an earlier run, without which bind fails.
    unlink(path.c_str());
    check(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    // 0666 lets a process of another user connect.
    chmod(path.c_str(), 0666);
    check(listen(fd, 16) == 0, "listen");
    return fd;
}

// One line written by the other user's process; false at its end.
bool reportLine(int fd, std::string& line) {
    // Reads one byte at a time so nothing past the newline is taken from the pipe. Text after the
    // last newline is dropped when the pipe ends.
    line.clear();
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

// Her process keeps only what it serves with: the listener, the wake pipe and the report pipe.
void closeAllBut(std::initializer_list<int> kept) {
    // Starts at 3 to keep standard input, output and error.
    for (int fd = 3; fd < 1024; ++fd) {
        if (std::find(kept.begin(), kept.end(), fd) == kept.end()) close(fd);
    }
}

std::string statusLine(int status) {
    // Every status but 200 gets " Not Found"; for example, 500 gives "HTTP/1.1 500 Not Found".
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found");
}

}  // namespace

TlsTestServer::TlsTestServer(int status, ServerCertificate certificate, int port, Loopback address)
    : status_(status), port_(port) {
    context_ = makeContext(certificate);
    // port 0 serves on a port the kernel picks; port() then reports it.
    start(listenTcp(&port_, address));
}

TlsTestServer::TlsTestServer(int status, const std::string& socketPath, ServerCertificate certificate)
    : status_(status), socketPath_(socketPath) {
    context_ = makeContext(certificate);
    start(listenUnix(socketPath));
}

// owner is used as the group id too.
TlsTestServer::TlsTestServer(int status, uid_t owner, int port) : status_(status), port_(port) {
    context_ = makeContext(ServerCertificate::Client);
    std::signal(SIGPIPE, SIG_IGN);
    int report[2];
    // The report pipe carries child to parent. The fork gives the child wake_[0] as well, so the
    // destructor's byte reaches it.
    check(pipe2(report, O_CLOEXEC) == 0 && pipe2(wake_, O_CLOEXEC) == 0, "pipe");
    child_ = fork();
    check(child_ >= 0, "fork");
    // serveAs ends in _exit, so the child never runs the parent's code below.
    if (child_ == 0) serveAs(owner, report[1]);
    // The parent closes its write end so reportLine sees the end once the child exits.
    close(report[1]);
    reports_ = report[0];
    std::string listening;
    // The first line is the port. An end of pipe here means the child gave up before listening.
    // Cleanup is done here because no destructor will run.
    if (!reportLine(reports_, listening)) {
        waitpid(child_, nullptr, 0);
        for (int fd : {reports_, wake_[0], wake_[1]}) close(fd);
        SSL_CTX_free(context_);
        check(false, "another user's server did not listen");
    }
    port_ = std::stoi(listening);
}

void TlsTestServer::serveAs(uid_t owner, int report) {
    try {
        // setgroups and setgid come first, because once setuid has dropped privilege the groups
        // can no longer change.
        check(setgroups(0, nullptr) == 0 && setgid(owner) == 0 && setuid(owner) == 0, "setuid");
        listenFd_ = listenTcp(&port_, Loopback::V4, true);
        closeAllBut({listenFd_, wake_[0], report});
        reports_ = report;
        std::string listening = std::to_string(port_) + "\n";
        // Serves only when the whole port line reached the parent.
        if (write(reports_, listening.data(), listening.size()) == static_cast<ssize_t>(listening.size())) serve();
    } catch (const std::exception&) {
    }
    // _exit skips atexit handlers and static destructors, so the copied test-program state is not
    // torn down in the child.
    _exit(0);
}

void TlsTestServer::start(int listenFd) {
    // A client that hangs up before the answer is written (a probe through a
    // tunnel that is going away) must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    listenFd_ = listenFd;
    check(pipe2(wake_, O_CLOEXEC) == 0, "pipe");
    // The thread starts only after listenFd_ and wake_ are set, since serve() reads both.
    thread_ = std::thread(&TlsTestServer::serve, this);
}

TlsTestServer::~TlsTestServer() {
    (void)write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    // Waits only for a forked server.
    if (child_ > 0) waitpid(child_, nullptr, 0);
    for (int fd : {listenFd_, wake_[0], wake_[1], reports_}) close(fd);
    if (!socketPath_.empty()) unlink(socketPath_.c_str());
    SSL_CTX_free(context_);
}

std::vector<std::string> TlsTestServer::requests() const {
    std::lock_guard<std::mutex> hold(mutex_);
    // The threaded form fills requests_ through keep() under the same mutex.
    if (child_ <= 0) return requests_;
    // Her process reports each request before it answers, so every answered one is here.
    pollfd ready{reports_, POLLIN, 0};
    std::string line;
    while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0 && reportLine(reports_, line))
        requests_.push_back(line);
    return requests_;
}

void TlsTestServer::keep(const std::string& request) {
    // In the child, the line goes to the parent through the report pipe before the reply is
    // written.
    if (child_ == 0) {
        std::string line = request + "\n";
        (void)write(reports_, line.data(), line.size());
        return;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    requests_.push_back(request);
}

void TlsTestServer::serve() {
    pollfd watched[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The loop ends when poll fails or a wake byte arrives. Clients are served one at a time.
    while (poll(watched, 2, -1) >= 0 && (watched[1].revents & POLLIN) == 0) {
        if ((watched[0].revents & POLLIN) == 0) continue;
        int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        answer(client);
        close(client);
    }
}

void TlsTestServer::answer(int client) {
    timeval timeout{5, 0};
    // Five seconds without data ends a read, so a silent client cannot hold up the single loop for
    // long.
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* tls = SSL_new(context_);
    SSL_set_fd(tls, client);
    if (SSL_accept(tls) == 1) {
        std::string request;
        char piece[1024];
        int n;
        // Reads only until the blank line that ends the headers; a body is ignored.
        while (request.find("\r\n\r\n") == std::string::npos && (n = SSL_read(tls, piece, sizeof piece)) > 0)
            request.append(piece, static_cast<size_t>(n));
        // A client that refuses the certificate may still finish the handshake: only requests count.
        if (!request.empty()) keep(request.substr(0, request.find("\r\n")));
        std::string body = status_ == 200 ? "ok\n" : "not found\n";
        std::string reply = statusLine(status_) + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // Content-Length matches the body, and "Connection: close" matches the socket being closed
        // right after.
        SSL_write(tls, reply.data(), static_cast<int>(reply.size()));
        SSL_shutdown(tls);
    }
    SSL_free(tls);
    // Clears the errors a failed handshake leaves on this thread's OpenSSL queue.
    ERR_clear_error();
}

// The kernel completes the handshakes; nobody accepts or reads.
SilentListener::SilentListener() { fd_ = listenTcp(&port_); }

SilentListener::~SilentListener() { close(fd_); }

int closedPort() {
    // Drawn as the client draws its own: a tunnel or server later bound to a
    // port the kernel hands to outgoing connections could find it taken.
    int port = pickFreePort({}, ConfigManager::GetRandomPort, ConfigManager::isPortAvailable);
    // pickFreePort gives 0 when it found nothing. The fallback takes the kernel's choice and frees
    // it at once, keeping the number.
    if (port == 0) close(listenTcp(&port));
    return port;
}

// True when either the IPv4 or the IPv6 loopback accepts; IPv6 is tried only after IPv4 refuses.
bool localhostAccepts(int port) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4.sin_port = htons(port);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(port);
    auto accepts = [](int family, const sockaddr* address, socklen_t size) {
        int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool connected = fd >= 0 && connect(fd, address, size) == 0;
        if (fd >= 0) close(fd);
        return connected;
    };
    return accepts(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4) ||
           accepts(AF_INET6, reinterpret_cast<sockaddr*>(&v6), sizeof v6);
}

}  // namespace testsupport
