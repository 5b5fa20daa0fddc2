#pragma once
// One HTTPS GET to a local server, trusting only a given certificate.

#include <string>

namespace testsupport {

struct HttpsAnswer {
    int status = 0;  // 0: no TLS answer at all
    std::string body;
};

// A connected stream socket, or -1 when nothing accepts the connection.
int connectLoopback(int port);
int connectUnixSocket(const std::string& path);

// Connects to 127.0.0.1:port and checks the server's certificate against
// certFile for the name localhost before it sends the request for target.
HttpsAnswer httpsGet(int port, const std::string& target, const std::string& certFile);
// The same on a unix socket.
HttpsAnswer httpsGetOnSocket(const std::string& socketPath, const std::string& target,
                             const std::string& certFile);

}  // namespace testsupport
