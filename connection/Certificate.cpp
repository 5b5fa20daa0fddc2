/*
 * Creates and reads the client's self-signed TLS certificate with OpenSSL.
 * create_self_signed_certificate generates an RSA-2048 key and a request signed with it and
 * carrying a fixed subject. It copies that subject and key into a version 3 certificate valid from
 * now for VALIDITY_SECONDS, adds CA and localhost extensions, and self-signs it. The certificate
 * is written, then the key, through replacePemFile. ensure_certificate_files creates both, under a
 * mutex, when either is missing. certificate_key_pin gives the base64 SHA-256 of the public key,
 * as passed to the browser's SPKI list.
 */
#include "Certificate.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

#include "Logger.h"

namespace {

// 3650 days times 86400 seconds is 315360000.
constexpr long VALIDITY_SECONDS = 315360000L;  // 3650 days

// A deleter that lets unique_ptr free each OpenSSL object with its matching function when any step
// returns early.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using ReqPtr = std::unique_ptr<X509_REQ, Freer<X509_REQ, X509_REQ_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

bool addSubject(X509_NAME* name) {
    const std::pair<const char*, const char*> entries[] = {
        {"C", "CN"}, {"ST", "Beijing"}, {"O", "VireoIdeTeam"}, {"OU", "Vireo IDE Team"}, {"CN", "localhost"},
    };
    for (const auto& [field, value] : entries) {
        // A length of -1 takes the string up to its NUL, a location of -1 appends the entry, and
        // set 0 starts a new RDN.
        if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value),
                                       -1, -1, 0) != 1)
            return false;
    }
    return true;
}

ReqPtr signedRequest(EVP_PKEY* key) {
    ReqPtr request(X509_REQ_new());
    // The request carries and is signed with the same key; on any failure, null is returned and
    // the partial request is freed.
    if (!request || !addSubject(X509_REQ_get_subject_name(request.get())) ||
        X509_REQ_set_pubkey(request.get(), key) != 1 || X509_REQ_sign(request.get(), key, EVP_sha256()) <= 0)
        return nullptr;
    return request;
}

CertPtr certificateFrom(X509_REQ* request) {
    CertPtr cert(X509_new());
    X509_NAME* subject = X509_REQ_get_subject_name(request);
    // Issuer equals subject, so the certificate names itself as its issuer. Version value 2 means
    // X.509 v3, which the extensions need. The serial is the current Unix time in seconds.
    if (!cert || X509_set_subject_name(cert.get(), subject) != 1 ||
        X509_set_issuer_name(cert.get(), subject) != 1 ||
        X509_set_pubkey(cert.get(), X509_REQ_get0_pubkey(request)) != 1 || X509_set_version(cert.get(), 2) != 1 ||
        ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), std::time(nullptr)) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), VALIDITY_SECONDS) == nullptr)
        return nullptr;
    return cert;
}

bool addExtensions(X509* cert) {
    const std::pair<int, const char*> extensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "digitalSignature,nonRepudiation"},
        {NID_subject_key_identifier, "hash"},
        {NID_subject_alt_name, "DNS:localhost"},
    };
    X509V3_CTX context;
    // Passing the certificate as both issuer and subject lets "hash" derive the key identifier
    // from its own public key.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    // No config database is attached, so the values are read as literal strings rather than
    // section references.
    X509V3_set_ctx_nodb(&context);
    for (const auto& [nid, value] : extensions) {
        ExtPtr extension(X509V3_EXT_nconf_nid(nullptr, &context, nid, value));
        if (!extension || X509_add_ext(cert, extension.get(), -1) != 1) return false;
    }
    return true;
}

// A fresh file of exactly this mode, whatever the umask, replaces the old
// one: nobody who could read or write an older, laxer file reaches the new
// contents through it.
bool replacePemFile(const std::string& path, mode_t mode, const std::function<bool(FILE*)>& writePem) {
    std::string temporary = path + ".XXXXXX";
    // The X's are replaced in the string's own buffer. The file sits beside path, so rename stays
    // on one filesystem and swaps the file in one step.
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // fchmod sets the exact mode, which the umask applied at creation could otherwise narrow.
    FILE* out = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (out == nullptr) {
        // Either fchmod or fdopen failed, so the descriptor is still open here and must be closed.
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    bool written = writePem(out);
    // fclose flushes the buffer, so a write error that only shows at the flush still fails the
    // replacement.
    written = std::fclose(out) == 0 && written;
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    // On any failure the old file stays in place and only the temporary file is removed.
    unlink(temporary.c_str());
    return false;
}

// The probe and the browser trust whatever stands in the certificate file:
// others may read it, never write it.
bool writeCertificate(X509* cert, const std::string& certpath) {
    return replacePemFile(certpath, 0644, [cert](FILE* out) { return PEM_write_X509(out, cert) == 1; });
}

bool writeKey(EVP_PKEY* key, const std::string& keypath) {
    return replacePemFile(keypath, 0600, [key](FILE* out) {
        // Written as unencrypted PKCS#8, with no cipher and no passphrase; mode 0600 leaves it
        // readable by the owner only.
        return PEM_write_PKCS8PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
}

// Serializes ensure_certificate_files within this process, so two callers cannot both generate the
// files.
std::mutex certificate_mutex;

}  // namespace

bool create_self_signed_certificate(std::string keypath, std::string certpath) {
    loggerInfo("Create self signed certificate");
    if (OPENSSL_init_ssl(0, nullptr) != 1) return false;
    PKeyPtr key(EVP_RSA_gen(2048));
    if (!key) return false;
    ReqPtr request = signedRequest(key.get());
    if (!request) return false;
    CertPtr cert = certificateFrom(request.get());
    if (!cert || !addExtensions(cert.get()) || X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return false;
    // The key is written only after the certificate was written successfully.
    return writeCertificate(cert.get(), certpath) && writeKey(key.get(), keypath);
}

void ensure_certificate_files(const std::string& keypath, const std::string& certpath) {
    std::lock_guard<std::mutex> guard(certificate_mutex);
    // Any existing pair counts as done, whatever it holds; if either file is missing, both are
    // made anew.
    if (access(certpath.c_str(), F_OK) == 0 && access(keypath.c_str(), F_OK) == 0) return;
    if (create_self_signed_certificate(keypath, certpath))
        loggerInfo("Certificate and private key created successfully");
    else
        loggerError("Error creating certificate and private key");
}

std::string certificate_key_pin(const std::string& certpath) {
    FILE* in = std::fopen(certpath.c_str(), "rbe");
    if (in == nullptr) return "";
    // Only the first PEM certificate in the file is read.
    CertPtr cert(PEM_read_X509(in, nullptr, nullptr, nullptr));
    std::fclose(in);
    if (!cert) return "";
    unsigned char* der = nullptr;
    // With der null, i2d allocates the buffer, which OPENSSL_free releases below; the bytes are
    // the SubjectPublicKeyInfo that SPKI pins hash.
    int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der);
    if (size <= 0) return "";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    bool hashed = EVP_Digest(der, static_cast<size_t>(size), digest, nullptr, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!hashed) return "";
    // Base64 of 32 bytes is 4 * ((32 + 2) / 3) = 44 characters, plus the NUL that EVP_EncodeBlock
    // writes.
    unsigned char text[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
    return reinterpret_cast<const char*>(text);
}
