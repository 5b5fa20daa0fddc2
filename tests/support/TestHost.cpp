/*
 * Starts and stops the ssh test host by running tools/testhost.sh and reads the facts it prints,
 * as key=value lines, into the TestHost fields. One host for the whole program lives in
 * runningHost: TestHostEnvironment::SetUp makes it, TearDown destroys it, and testHost() hands it
 * out, throwing until SetUp has succeeded. UnknownKeys and noLoginTargets both go through
 * testHost(), so they work only once the environment is set up.
 */
#include "TestHost.h"

#include <pwd.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "ShellQuote.h"
#include "TlsTestServer.h"

namespace testsupport {

namespace {

// Empty before SetUp, after TearDown, and after a start that threw.
std::unique_ptr<TestHost> runningHost;

const std::string kScript = std::string(SOURCE_DIR) + "/tools/testhost.sh";

}  // namespace

TestHost::TestHost(Listen listen, Sftp sftp, const std::vector<std::string>& setups) {
    std::string words;
    for (const std::string& setup : setups) words += " " + shellQuote(setup);
    // "start" gets the state directory, then the optional "ipv6" and "internal-sftp" words, then
    // each set-up quoted. The standard error is merged so that a failing start's messages come
    // back with the facts.
    std::string facts = shell(shellQuote(kScript) + " start " + shellQuote(dir_.path()) +
                              (listen == Listen::IPv4AndIPv6 ? " ipv6" : "") +
                              (sftp == Sftp::Internal ? " internal-sftp" : "") + words + " 2>&1");
    std::istringstream lines(facts);
    // Lines without '=' are skipped. The value is everything after the first '='. Unknown keys are
    // ignored, and a repeated key keeps its last value.
    for (std::string line; std::getline(lines, line);) {
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "host") host_ = value;
        if (key == "host6") host6_ = value;
        if (key == "port") port_ = std::stoi(value);
        if (key == "keys_only_port") keysOnlyPort_ = std::stoi(value);
        if (key == "user") user_ = value;
        if (key == "password") password_ = value;
        if (key == "key_plain") keyPlain_ = value;
        if (key == "key_pass") keyPass_ = value;
        if (key == "passphrase") passphrase_ = value;
    }
    // The home comes from the local password database, so the script's user must exist on this
    // machine.
    const passwd* entry = user_.empty() ? nullptr : getpwnam(user_.c_str());
    // A missing port, user or IPv6 address means the start did not finish. stop() runs here
    // because no destructor runs for a constructor that throws. The message carries the script
    // output and the sshd log.
    if (port_ == 0 || keysOnlyPort_ == 0 || entry == nullptr || (listen == Listen::IPv4AndIPv6 && host6_.empty())) {
        stop();
        throw std::runtime_error("the ssh test host did not start:\n" + facts + readFile(dir_.file("sshd.log")));
    }
    home_ = entry->pw_dir;
}

TestHost::~TestHost() { stop(); }

// Always IPv4 with sftp through the login shell; only the set-ups vary.
std::unique_ptr<TestHost> TestHost::inSetUp(const std::vector<std::string>& setups) {
    return std::make_unique<TestHost>(Listen::IPv4, Sftp::ThroughLoginShell, setups);
}

std::string TestHost::logTail(int lines) const {
    return shell("tail -n " + std::to_string(lines) + " " + shellQuote(dir_.file("sshd.log")));
}

void TestHost::stop() { shell(shellQuote(kScript) + " stop " + shellQuote(dir_.path())); }

void TestHostEnvironment::SetUp() {
    try {
        runningHost = std::make_unique<TestHost>(listen_);
    } catch (const std::exception& failure) {
        // runningHost stays empty, so a later testHost() throws logic_error instead of handing out
        // a half-started host.
        FAIL() << failure.what();
    }
}

void TestHostEnvironment::TearDown() { runningHost.reset(); }

const TestHost& testHost() {
    if (!runningHost) throw std::logic_error("no ssh test host: register TestHostEnvironment");
    return *runningHost;
}

// Both files live in dir_ and go with it. "&&" makes the second key only when the first succeeded.
// The output is ignored, so a failure shows only as missing key files.
UnknownKeys::UnknownKeys() {
    shell("ssh-keygen -q -t ed25519 -N '' -f " + shellQuote(plain_) + " && ssh-keygen -q -t ed25519 -N " +
          shellQuote(testHost().passphrase()) + " -f " + shellQuote(pass_));
}

std::vector<NoLogin> noLoginTargets() {
    const TestHost& host = testHost();
    // closedPort() is free only when it is drawn, and the .invalid name never resolves.
    return {{"closed port", host.host(), closedPort(), false},
            {"unresolvable name", "no-such-host.invalid", host.port(), false},
            {"keys only, none known", host.host(), host.keysOnlyPort(), true}};
}

}  // namespace testsupport
