#pragma once
// The ssh test host of tools/testhost.sh: its own sshd on 127.0.0.2 (and, when
// asked, on ::1 too) and a user made for it, with a password and two key pairs
// (one with a passphrase). Like a stock Debian host it takes the client's
// locale, gives the account /etc/skel's start files and runs sftp-server
// through the login shell.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

class TestHost {
public:
    enum class Listen { IPv4, IPv4AndIPv6 };
    // Internal: sshd serves sftp itself, and no start file of the account reaches scp.
    enum class Sftp { ThroughLoginShell, Internal };
    // Starts the host; throws std::runtime_error when it cannot. setups are
    // the variants of tools/testhost.sh: "home=PARENT", "cd-start-file",
    // "force-command", "noexec-home".
    explicit TestHost(Listen listen = Listen::IPv4, Sftp sftp = Sftp::ThroughLoginShell,
                      const std::vector<std::string>& setups = {});
    // The stock host in one of those set-ups.
    static std::unique_ptr<TestHost> inSetUp(const std::vector<std::string>& setups);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const std::string& host() const { return host_; }
    // "::1" when the host listens there too, else empty; same port and user.
    const std::string& host6() const { return host6_; }
    int port() const { return port_; }
    // Another port of the same sshd, where it offers only public keys.
    int keysOnlyPort() const { return keysOnlyPort_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& home() const { return home_; }
    // Private keys, mode 0600, owned by the caller.
    const std::string& keyPlain() const { return keyPlain_; }
    const std::string& keyPass() const { return keyPass_; }
    const std::string& passphrase() const { return passphrase_; }
    // user@host, the target of an ssh command line.
    std::string target() const { return user_ + "@" + host_; }
    // The last lines sshd logged (VERBOSE: every login and why one failed).
    std::string logTail(int lines = 20) const;

private:
    void stop();

    TempDir dir_;
    std::string host_, host6_, user_, password_, home_, keyPlain_, keyPass_, passphrase_;
    int port_ = 0;
    int keysOnlyPort_ = 0;
};

// One host for a whole test program. Register it with
//   static auto* const hostEnv = testing::AddGlobalTestEnvironment(new testsupport::TestHostEnvironment);
// A host that cannot start fails every test of the program.
class TestHostEnvironment : public testing::Environment {
public:
    explicit TestHostEnvironment(TestHost::Listen listen = TestHost::Listen::IPv4) : listen_(listen) {}
    void SetUp() override;
    void TearDown() override;

private:
    TestHost::Listen listen_;
};

// The host of the registered environment.
const TestHost& testHost();

// Two key pairs the host does not know: one without a passphrase, one with
// the host's passphrase, so that only the host's refusal fails a login.
class UnknownKeys {
public:
    UnknownKeys();
    const std::string& plain() const { return plain_; }
    const std::string& pass() const { return pass_; }

private:
    TempDir dir_;
    std::string plain_ = dir_.file("unknown plain"), pass_ = dir_.file("unknown pass");
};

// A target of the registered host where no login gets through: ssh ends
// with 255, and with -q without a word.
struct NoLogin {
    const char* what;
    std::string host;
    int port;
    // The host offers only public keys: a key row must bring an unknown one.
    bool keysOnly;
};
// A port nobody listens on, a name that does not resolve, the port where
// the host offers only public keys.
std::vector<NoLogin> noLoginTargets();

}  // namespace testsupport
