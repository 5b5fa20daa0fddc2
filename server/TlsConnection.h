#pragma once
// TLS with the certificate and key the client put on the host, and one connection served on it.

#include <openssl/ssl.h>

#include <string>

// Null with a reason when the certificate or key cannot be used.
SSL_CTX* makeTlsContext(const std::string& certFile, const std::string& keyFile, std::string& error);

// Reads one request, answers it and closes fd.
void serveConnection(SSL_CTX* context, int fd, const std::string& token);
