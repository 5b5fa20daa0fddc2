#pragma once
// One HTTPS GET to a port of localhost, trusting only a given certificate.

#include <string>

namespace testsupport {

struct HttpsAnswer {
    int status = 0;  // 0: no TLS answer at all
    std::string body;
};

// Connects to 127.0.0.1:port and checks the server's certificate against
// certFile for the name localhost before it sends the request for target.
HttpsAnswer httpsGet(int port, const std::string& target, const std::string& certFile);

}  // namespace testsupport
