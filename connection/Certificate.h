#pragma once
// The self-signed certificate and key every server is started with.

#include <string>

// Writes a new key (PKCS#8 PEM, mode 0600) and certificate (PEM, 0644) for
// "localhost"; true when every step succeeded.
bool create_self_signed_certificate(std::string keypath, std::string certpath);

// Makes both files anew when either is missing. One process-wide mutex covers
// the test and the creation, so concurrent starts never see a half-made pair.
void ensure_certificate_files(const std::string& keypath, const std::string& certpath);

// The browser's pin for the certificate in certpath: base64 of the SHA-256 of
// its public key (SubjectPublicKeyInfo, DER); "" when it cannot be read.
std::string certificate_key_pin(const std::string& certpath);
