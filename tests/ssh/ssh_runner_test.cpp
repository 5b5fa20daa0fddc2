// ConfigManager::sshpass_cmd against the real test host: password and key
// logins through the askpass program, scp, refusals and the hand-off's limits.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ConfigManager.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "ScopedVariable.h"
#include "ShellQuote.h"
#include "TestHost.h"
#include "TlsTestServer.h"

extern char** environ;

using testsupport::EventPipes;
using testsupport::LogTail;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::testHost;
using testsupport::writeFile;

static auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new testsupport::TestHostEnvironment);

namespace {

enum class Login { Password, KeyWithPassphrase, KeyWithoutPassphrase };

ConnectNode* recordFor(Login login, const std::string& keyPath = "") {
    auto* node = new ConnectNode(testHost().user(), testHost().host(), 8080);
    node->setPort(testHost().port());
    node->setRSAMethod(login == Login::Password);
    if (login != Login::Password)
        node->setRSAPath(!keyPath.empty()              ? keyPath
                         : login == Login::KeyWithPassphrase ? testHost().keyPass()
                                                             : testHost().keyPlain());
    return node;
}

std::string typedText(Login login) {
    return login == Login::Password            ? testHost().password()
           : login == Login::KeyWithPassphrase ? testHost().passphrase()
                                               : "";
}

std::set<std::string> environment() {
    std::set<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) variables.insert(*entry);
    return variables;
}

class SshRunner : public testing::Test {
protected:
    void SetUp() override {
        logLevel = 1;
        ASSERT_TRUE(manager->initconfig());
    }
    void TearDown() override {
        std::string log = tail.text();
        for (const std::string& secret : {testHost().password(), testHost().passphrase()})
            EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log";
        logLevel = savedLevel_;
    }

    // A script fed to bash on the host, as the callers do.
    cmd_out runScript(const std::string& script, Login login, const std::string& keyPath = "") {
        std::string file = dir.file("script-" + std::to_string(scripts_++) + ".sh");
        writeFile(file, script);
        std::string arguments = shellQuote(testHost().target()) + " 'bash -s' < " + shellQuote(file);
        return manager->sshpass_cmd("ssh", arguments, typedText(login), recordFor(login, keyPath));
    }

    testsupport::ManagerHome home;
    ConfigManager* manager = ConfigManager::getInstance(true);
    TempDir dir;
    EventPipes pipes;
    LogTail tail;

private:
    int savedLevel_ = logLevel.load();
    int scripts_ = 0;
};

}  // namespace

TEST_F(SshRunner, PasswordLoginRunsAScriptFedToBash) {
    cmd_out result = runScript("echo \"hello from $(id -un)\"\necho second line\n", Login::Password);
    EXPECT_TRUE(result.status);
    EXPECT_EQ(result.output, "hello from " + testHost().user() + "\nsecond line\n");
    EXPECT_TRUE(pipes.events().empty());
}

TEST_F(SshRunner, ScpCopiesAFileToTheHost) {
    std::string local = dir.file("payload.txt");
    writeFile(local, "copied by scp\n");
    std::string arguments = shellQuote(local) + " " + shellQuote(testHost().target() + ":payload copy.txt");
    cmd_out result = manager->sshpass_cmd("scp", arguments, testHost().password(), recordFor(Login::Password));
    EXPECT_TRUE(result.status);
    EXPECT_EQ(readFile(testHost().home() + "/payload copy.txt"), "copied by scp\n");
}

TEST_F(SshRunner, KeyLoginsRunWithoutWaitingForTheHandoff) {
    for (Login login : {Login::KeyWithPassphrase, Login::KeyWithoutPassphrase}) {
        LogTail log;
        cmd_out result = runScript("echo key login\n", login);
        EXPECT_TRUE(result.status);
        EXPECT_EQ(result.output, "key login\n");
        // Not a wait of 15 s for a prompt that never comes.
        EXPECT_EQ(log.text().find("send_passwd accept timeout"), std::string::npos);
    }
}

// ssh made verbose by a wrapper first on PATH, which adds "-v" after the
// runner's "-q": its debug lines come long before it asks for the secret.
TEST_F(SshRunner, LoginsThatAskWaitForTheAskpassWhateverSshPrintsFirst) {
    std::string real = testsupport::shell("command -v ssh");
    real = real.substr(0, real.find('\n'));
    writeFile(dir.file("ssh"), "#!/bin/sh\nfirst=$1\nshift\nexec " + shellQuote(real) + " \"$first\" -v \"$@\"\n", 0755);
    testsupport::ScopedVariable path("PATH", dir.path() + ":" + std::getenv("PATH"));
    for (Login login : {Login::Password, Login::KeyWithPassphrase}) {
        cmd_out result = runScript("echo verbose login\n", login);
        EXPECT_TRUE(result.status);
        size_t debug = result.output.find("debug1: ");
        size_t answer = result.output.find("\nverbose login\n");
        EXPECT_NE(answer, std::string::npos) << result.output;
        EXPECT_LT(debug, answer) << "ssh printed nothing before the login";
        EXPECT_TRUE(pipes.events().empty());
    }
}

TEST_F(SshRunner, AKeyPathWithShellCharactersReachesSshAsOneWord) {
    std::string odd = dir.file("key dir 'q' $(touch pwned);x");
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    std::string key = odd + "/id plain";
    writeFile(key, readFile(testHost().keyPlain()), 0600);
    cmd_out result = runScript("echo odd key\n", Login::KeyWithoutPassphrase, key);
    EXPECT_TRUE(result.status);
    EXPECT_EQ(result.output, "odd key\n");
    struct stat info {};
    EXPECT_NE(stat("pwned", &info), 0);
}

TEST_F(SshRunner, ARefusalEndsTheRunWithOneEvent) {
    struct Case {
        const char* what;
        std::string script;
        std::string typed;
    } cases[] = {
        {"wrong password", "echo never\n", "not the password"},
        {"host command refused a file", "echo before\ncat /etc/shadow\necho after\n", testHost().password()},
    };
    for (const Case& c : cases) {
        std::string file = dir.file("refused.sh");
        writeFile(file, c.script);
        std::string arguments = shellQuote(testHost().target()) + " 'bash -s' < " + shellQuote(file);
        cmd_out result = manager->sshpass_cmd("ssh", arguments, c.typed, recordFor(Login::Password));
        EXPECT_FALSE(result.status) << c.what;
        EXPECT_EQ(result.output, "Permission denied") << c.what;
        EXPECT_EQ(pipes.events(), std::vector<std::string>{"ERROR Permission denied"}) << c.what;
    }
}

TEST_F(SshRunner, AFailingHostCommandStillReturnsItsOutput) {
    cmd_out result = runScript("echo broken >&2\nexit 3\n", Login::Password);
    EXPECT_TRUE(result.status);
    EXPECT_EQ(result.output, "broken\n");
    EXPECT_TRUE(pipes.events().empty());
}

// An askpass program that never comes to the socket: a stand-in in a working
// directory of its own records the socket path it was given and hangs.
TEST_F(SshRunner, NoAskpassWithin15SecondsFailsAndLeavesNoSocket) {
    writeFile(dir.file("sshpass"), "#!/bin/sh\necho $$ >\"$(dirname \"$0\")/pid\"\nprintf '%s' \"$MYSOCKPATH\" >\"$(dirname \"$0\")/asked\"\nexec sleep 30\n", 0755);
    char saved[1024];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    cmd_out result = runScript("echo never\n", Login::Password);
    ASSERT_EQ(chdir(saved), 0);

    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.output, "");
    std::string log = tail.text();
    size_t timeout = log.find("[LOG_LEVEL_ERROR] send_passwd accept timeout");
    EXPECT_NE(timeout, std::string::npos);
    EXPECT_NE(log.find("[LOG_LEVEL_ERROR] send passwd error", timeout), std::string::npos);
    std::string asked = readFile(dir.file("asked"));
    EXPECT_EQ(asked.rfind("/tmp/webclient-", 0), 0u) << asked;
    struct stat info {};
    EXPECT_NE(lstat(asked.c_str(), &info), 0) << "socket file left";
    kill(std::stoi(readFile(dir.file("pid"))), SIGTERM);
}

// ssh -q ends without a word when nothing answers on the port.
TEST_F(SshRunner, APasswordLoginThatNeverReachesTheHostFailsAtOnce) {
    ConnectNode* node = recordFor(Login::Password);
    node->setPort(testsupport::closedPort());
    std::string arguments = shellQuote(testHost().target()) + " 'echo never'";
    cmd_out result = manager->sshpass_cmd("ssh", arguments, testHost().password(), node);
    EXPECT_EQ(tail.text().find("send_passwd accept timeout"), std::string::npos) << "waited out the hand-off";
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(tail.text().find("[LOG_LEVEL_ERROR] send passwd error"), std::string::npos);
    EXPECT_TRUE(pipes.events().empty());
}

TEST_F(SshRunner, ACommandLineOver1023BytesIsRefusedUnrun) {
    std::string padding(1000, 'x');
    std::string arguments = shellQuote(testHost().target()) + " 'touch too-long-ran' # " + padding;
    cmd_out result = manager->sshpass_cmd("ssh", arguments, testHost().password(), recordFor(Login::Password));
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(tail.text().find("[LOG_LEVEL_ERROR] ssh command too long"), std::string::npos);
    struct stat info {};
    EXPECT_NE(stat((testHost().home() + "/too-long-ran").c_str(), &info), 0);
}

TEST_F(SshRunner, FourThreadsAtOnceEachGetTheirOwnAnswer) {
    std::set<std::string> before = environment();
    const Login logins[] = {Login::Password, Login::KeyWithPassphrase, Login::KeyWithoutPassphrase, Login::Password};
    std::vector<cmd_out> results(4);
    std::vector<std::string> files(4);
    for (int i = 0; i < 4; ++i) {
        files[i] = dir.file("thread-" + std::to_string(i) + ".sh");
        writeFile(files[i], "sleep 1\necho answer " + std::to_string(i) + "\n");
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            std::string arguments = shellQuote(testHost().target()) + " 'bash -s' < " + shellQuote(files[i]);
            results[i] = manager->sshpass_cmd("ssh", arguments, typedText(logins[i]), recordFor(logins[i]));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(results[i].status) << i;
        EXPECT_EQ(results[i].output, "answer " + std::to_string(i) + "\n");
    }
    EXPECT_EQ(environment(), before);
}
