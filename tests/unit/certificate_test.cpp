#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <future>
#include <thread>

#include "Certificate.h"
#include "Logger.h"
#include "TestSupport.h"

using testsupport::LogTail;
using testsupport::permissionsOf;
using testsupport::readFile;
using testsupport::shell;
using testsupport::TempDir;

namespace {

struct Pair {
    TempDir dir;
    std::string key = dir.file("vireoideteam.key");
    std::string cert = dir.file("vireoideteam.pem");
};

std::string openssl(const std::string& arguments) { return shell("openssl " + arguments + " 2>&1"); }

long epochOf(const std::string& opensslDateLine) {
    std::string date = opensslDateLine.substr(opensslDateLine.find('=') + 1);
    return std::stol(shell("date -u -d '" + date.substr(0, date.find('\n')) + "' +%s"));
}

// Extension headings of the certificate's text form, in order.
std::vector<std::string> extensionNames(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t start = line.find("X509v3 ");
        if (start == std::string::npos || line.find("X509v3 extensions") != std::string::npos) continue;
        names.push_back(line.substr(start));
    }
    return names;
}

size_t countLines(const LogTail& tail, const std::string& text) {
    std::vector<std::string> lines = tail.lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

}  // namespace

TEST(Certificate, MadeAsTabled) {
    Pair pair;
    long before = std::time(nullptr);
    ASSERT_TRUE(create_self_signed_certificate(pair.key, pair.cert));
    long after = std::time(nullptr);

    std::string text = openssl("x509 -in " + pair.cert + " -noout -text");
    EXPECT_NE(text.find("Version: 3 (0x2)"), std::string::npos);
    EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos);
    EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos);
    EXPECT_NE(text.find("Exponent: 65537 (0x10001)"), std::string::npos);
    EXPECT_EQ(extensionNames(text),
              (std::vector<std::string>{"X509v3 Basic Constraints: critical", "X509v3 Key Usage: ",
                                        "X509v3 Subject Key Identifier: ", "X509v3 Subject Alternative Name: "}));
    EXPECT_NE(text.find("CA:TRUE\n"), std::string::npos);
    EXPECT_EQ(text.find("pathlen"), std::string::npos);
    EXPECT_NE(text.find("Digital Signature, Non Repudiation\n"), std::string::npos);
    EXPECT_NE(text.find("DNS:localhost\n"), std::string::npos);

    const std::string name = "C = CN, ST = Beijing, O = VireoIdeTeam, OU = Vireo IDE Team, CN = localhost\n";
    EXPECT_EQ(openssl("x509 -in " + pair.cert + " -noout -subject"), "subject=" + name);
    EXPECT_EQ(openssl("x509 -in " + pair.cert + " -noout -issuer"), "issuer=" + name);

    // The key identifier is method 1: SHA-1 of the subject public key bits.
    std::string keyBits = shell("openssl x509 -in " + pair.cert +
                                " -noout -pubkey | openssl asn1parse -strparse 19 -noout -out - | "
                                "openssl dgst -sha1 -r | cut -c1-40");
    std::string identifier = openssl("x509 -in " + pair.cert + " -noout -ext subjectKeyIdentifier");
    identifier.erase(std::remove_if(identifier.begin(), identifier.end(), [](char c) { return c == ':'; }),
                     identifier.end());
    std::transform(identifier.begin(), identifier.end(), identifier.begin(), ::tolower);
    EXPECT_NE(identifier.find(keyBits.substr(0, 40)), std::string::npos) << identifier << " / " << keyBits;

    long notBefore = epochOf(openssl("x509 -in " + pair.cert + " -noout -startdate"));
    long notAfter = epochOf(openssl("x509 -in " + pair.cert + " -noout -enddate"));
    EXPECT_GE(notBefore, before - 1);
    EXPECT_LE(notBefore, after + 1);
    EXPECT_EQ(notAfter - notBefore, 315360000L);
    std::string serial = openssl("x509 -in " + pair.cert + " -noout -serial");
    long serialNumber = std::stol(serial.substr(serial.find('=') + 1), nullptr, 16);
    EXPECT_GE(serialNumber, before);
    EXPECT_LE(serialNumber, after);

    EXPECT_EQ(readFile(pair.cert).rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
}

TEST(Certificate, SignedByItsOwnKey) {
    Pair pair;
    ASSERT_TRUE(create_self_signed_certificate(pair.key, pair.cert));
    // Signature over the certificate body checked with the public key of the key file.
    std::string check = shell(
        "cd " + pair.dir.path() +
        " && openssl x509 -in vireoideteam.pem -outform DER -out cert.der"
        " && openssl asn1parse -inform DER -in cert.der -strparse 4 -noout -out tbs.der"
        " && sig=$(openssl asn1parse -inform DER -in cert.der | tail -n 1 | cut -d: -f1 | tr -d ' ')"
        " && openssl asn1parse -inform DER -in cert.der -strparse $sig -noout -out sig.bin 2>/dev/null;"
        " openssl pkey -in vireoideteam.key -pubout -out pub.pem"
        " && openssl dgst -sha256 -verify pub.pem -signature sig.bin tbs.der 2>&1");
    EXPECT_EQ(check, "Verified OK\n");
}

TEST(Certificate, KeyIsUnencryptedPkcs8ReadableByOwnerOnly) {
    Pair pair;
    testsupport::writeFile(pair.key, "old key", 0644);
    ASSERT_TRUE(create_self_signed_certificate(pair.key, pair.cert));
    EXPECT_EQ(permissionsOf(pair.key), 0600);
    std::string key = readFile(pair.key);
    EXPECT_EQ(key.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << key.substr(0, 40);
    EXPECT_EQ(shell("openssl pkcs8 -in " + pair.key + " -nocrypt -passin pass: -out /dev/null 2>&1; echo $?"), "0\n");
    EXPECT_EQ(openssl("pkey -in " + pair.key + " -pubout"), openssl("x509 -in " + pair.cert + " -noout -pubkey"));
    EXPECT_NE(openssl("pkey -in " + pair.key + " -noout -text").find("Private-Key: (2048 bit, 2 primes)"),
              std::string::npos);
    EXPECT_EQ(shell("ls -A " + pair.dir.path()), "vireoideteam.key\nvireoideteam.pem\n");
}

// The probe and the browser trust whatever stands in the certificate file.
TEST(Certificate, OthersMayReadTheCertificateButNeverWriteItWhateverTheUmask) {
    for (unsigned mask : {0000u, 0002u}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        testsupport::ScopedUmask umask(mask);
        Pair pair;
        ASSERT_TRUE(create_self_signed_certificate(pair.key, pair.cert));
        EXPECT_EQ(permissionsOf(pair.cert), 0644);
        EXPECT_EQ(permissionsOf(pair.key), 0600);
        testsupport::writeFile(pair.cert, "an older certificate", 0666);
        ASSERT_TRUE(create_self_signed_certificate(pair.key, pair.cert));
        EXPECT_EQ(permissionsOf(pair.cert), 0644);
        EXPECT_EQ(shell("ls -A " + pair.dir.path()), "vireoideteam.key\nvireoideteam.pem\n");
    }
}

TEST(Certificate, FailsWhenAFileCannotBeWritten) {
    Pair pair;
    EXPECT_FALSE(create_self_signed_certificate(pair.key, pair.dir.file("absent/vireoideteam.pem")));
    EXPECT_FALSE(create_self_signed_certificate(pair.dir.file("absent/vireoideteam.key"), pair.cert));
    EXPECT_EQ(shell("ls -A " + pair.dir.path()), "vireoideteam.pem\n");
}

TEST(CertificateFiles, MadeTogetherWhenEitherIsMissing) {
    struct Case {
        const char* name;
        bool keyThere;
        bool certThere;
        bool remade;
    };
    const Case cases[] = {
        {"both present", true, true, false},
        {"only the key", true, false, true},
        {"only the certificate", false, true, true},
        {"neither", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        if (c.keyThere) testsupport::writeFile(pair.key, "old key", 0644);
        if (c.certThere) testsupport::writeFile(pair.cert, "old cert");
        LogTail tail;
        ensure_certificate_files(pair.key, pair.cert);
        EXPECT_EQ(countLines(tail, "Certificate and private key created successfully"), c.remade ? 1u : 0u);
        if (!c.remade) {
            EXPECT_EQ(readFile(pair.key), "old key");
            EXPECT_EQ(readFile(pair.cert), "old cert");
            continue;
        }
        EXPECT_EQ(openssl("pkey -in " + pair.key + " -pubout"), openssl("x509 -in " + pair.cert + " -noout -pubkey"));
        EXPECT_EQ(permissionsOf(pair.key), 0600);
    }
}

TEST(CertificateFiles, FailureIsLogged) {
    Pair pair;
    LogTail tail;
    ensure_certificate_files(pair.dir.file("absent/vireoideteam.key"), pair.cert);
    EXPECT_EQ(countLines(tail, "[LOG_LEVEL_ERROR] Error creating certificate and private key"), 1u);
}

TEST(CertificateFiles, RacingStartsMakeOnePair) {
    Pair pair;
    LogTail tail;
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::thread> starts;
    for (int i = 0; i < 4; ++i)
        starts.emplace_back([&] {
            start.wait();
            ensure_certificate_files(pair.key, pair.cert);
        });
    go.set_value();
    for (std::thread& thread : starts) thread.join();
    EXPECT_EQ(countLines(tail, "Create self signed certificate"), 1u);
    EXPECT_EQ(countLines(tail, "Certificate and private key created successfully"), 1u);
    EXPECT_EQ(openssl("pkey -in " + pair.key + " -pubout"), openssl("x509 -in " + pair.cert + " -noout -pubkey"));
}

// The pin is that of the certificate file in use, whoever made it: one made
// here, and one of another key kind as an earlier client may have left.
TEST(Certificate, KeyPinIsTheBase64Sha256OfThePublicKey) {
    Pair made, earlier;
    ASSERT_TRUE(create_self_signed_certificate(made.key, made.cert));
    ASSERT_EQ(openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost -days 1"
                      " -keyout " + earlier.key + " -out " + earlier.cert + " >/dev/null; echo $?"),
              "0\n");
    for (const Pair* pair : {&made, &earlier}) {
        std::string pin = shell("openssl x509 -in " + pair->cert +
                                " -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary"
                                " | base64");
        EXPECT_EQ(certificate_key_pin(pair->cert) + "\n", pin) << pair->cert;
    }
    EXPECT_NE(certificate_key_pin(made.cert), certificate_key_pin(earlier.cert));
    EXPECT_EQ(certificate_key_pin(made.key), "");
    EXPECT_EQ(certificate_key_pin(made.dir.file("absent.pem")), "");
}
