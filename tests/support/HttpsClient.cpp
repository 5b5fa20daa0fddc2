/*
 * Makes one HTTPS GET over a loopback TCP or unix-domain socket. A connect helper gives the
 * descriptor, and getOver runs the TLS handshake against certFile, checking the peer and the name
 * localhost. It then sends a Connection: close request and reads until the server ends the stream,
 * and parse splits out the status and body. Any failure on the way shows as status 0.
 */
#include "HttpsClient.h"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>

namespace testsupport {

int connectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

int connectUnixSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf truncates a path longer than sun_path instead of writing past it.
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

namespace {

HttpsAnswer parse(const std::string& response) {
    HttpsAnswer answer;
    // The status is the three digits after the "HTTP/1.1 " prefix, so "HTTP/1.1 404 Not Found"
    // gives 404; any other first line leaves 0.
    if (response.compare(0, 9, "HTTP/1.1 ") == 0) answer.status = std::stoi(response.substr(9, 3));
    size_t bodyStart = response.find("\r\n\r\n");
    // The body is everything after the first blank line, taken as received, with no chunked
    // decoding.
    if (bodyStart != std::string::npos) answer.body = response.substr(bodyStart + 4);
    return answer;
}

// Sends the request over fd, which it closes.
HttpsAnswer getOver(int fd, const std::string& target, const std::string& certFile) {
    // A failed connect arrives as -1 and yields the empty answer, status 0.
    if (fd < 0) return {};
    std::signal(SIGPIPE, SIG_IGN);  // a server that hangs up early must not end the test

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context, certFile.c_str(), nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    SSL_set1_host(ssl, "localhost");
    SSL_set_tlsext_host_name(ssl, "localhost");
    std::string response;
    // A failed handshake, such as a certificate that certFile does not vouch for or that does not
    // name localhost, leaves response empty and so status 0.
    if (SSL_connect(ssl) == 1) {
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        SSL_write(ssl, request.data(), static_cast<int>(request.size()));
        char piece[4096];
        for (int received; (received = SSL_read(ssl, piece, sizeof piece)) > 0;)
            response.append(piece, static_cast<size_t>(received));
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    close(fd);
    return parse(response);
}

}  // namespace

HttpsAnswer httpsGet(int port, const std::string& target, const std::string& certFile) {
    return getOver(connectLoopback(port), target, certFile);
}

HttpsAnswer httpsGetOnSocket(const std::string& socketPath, const std::string& target,
                             const std::string& certFile) {
    return getOver(connectUnixSocket(socketPath), target, certFile);
}

}  // namespace testsupport
