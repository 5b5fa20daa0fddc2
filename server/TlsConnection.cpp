/*
 * Builds a TLS server context from a PEM certificate chain and key, then serves one HTTPS exchange
 * per accepted socket. The exchange sets idle timeouts, completes the handshake, gathers one
 * request up to a size cap, and passes it with the token to respond. It writes that answer and
 * closes the socket. One context is shared by every connection, while each connection gets its own
 * SSL object, which is freed before its socket is closed.
 */
#include "TlsConnection.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "HttpResponder.h"

namespace {

// Reads stop once the request reaches this size, even if incomplete: four full 4096-byte reads
// give exactly 16384 and end the loop.
constexpr size_t maxRequestSize = 16384;
// A browser may open a connection and never use it; it must not hold a thread for long.
constexpr time_t idleSeconds = 15;

std::string tlsError(const std::string& what) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return what + ": " + text;
}

std::string readRequest(SSL* ssl) {
    std::string request;
    char piece[4096];
    while (!requestComplete(request) && request.size() < maxRequestSize) {
        int received = SSL_read(ssl, piece, sizeof piece);
        // A closed peer, timeout or TLS failure discards everything read so far, so nothing is
        // answered.
        if (received <= 0) return "";
        request.append(piece, static_cast<size_t>(received));
    }
    return request;
}

}  // namespace

SSL_CTX* makeTlsContext(const std::string& certFile, const std::string& keyFile, std::string& error) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) {
        error = tlsError("TLS context");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1) {
        error = tlsError("certificate " + certFile);
    } else if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = tlsError("key " + keyFile);
    } else if (SSL_CTX_check_private_key(context) != 1) {
        error = tlsError("key does not match the certificate");
    } else {
        return context;
    }
    // Any failed step after creation frees the context, so the caller gets either a usable context
    // or null.
    SSL_CTX_free(context);
    return nullptr;
}

void serveConnection(SSL_CTX* context, int fd, const std::string& token) {
    // These timeouts bound each blocking read and write under the handshake, the request and the
    // answer.
    timeval timeout{idleSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(context);
    if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
        std::string request = readRequest(ssl);
        if (!request.empty()) {
            std::string answer = respond(request, token);
            SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        }
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    // Leaves this thread's OpenSSL error queue empty after a failed handshake or read.
    ERR_clear_error();
    close(fd);
}
