// ConfigManager::sshpass_cmd against the real test host: password and key
// logins through the askpass program, scp, refusals, ssh's own failures and
// the hand-off's limits.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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

ConnectNode* recordFor(Login login, const std::string& keyPath = "", const std::string& host = testHost().host()) {
    auto* node = new ConnectNode(testHost().user(), host, 8080);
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

// Processes here whose command line holds word.
std::vector<int> processesWith(const std::string& word) {
    std::vector<int> pids;
    for (const std::string& entry : testsupport::namesIn("/proc")) {
        if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line = readFile("/proc/" + entry + "/cmdline");
        if (line.find(word) != std::string::npos && std::stoi(entry) != getpid()) pids.push_back(std::stoi(entry));
    }
    return pids;
}

// A killed ssh takes a moment to end.
bool noneLeftWith(const std::string& word) {
    for (int i = 0; i < 40 && !processesWith(word).empty(); ++i) usleep(50000);
    return processesWith(word).empty();
}

// A figure of this process's memory in bytes: "VmRSS:" what it holds now,
// "VmHWM:" the most it held since the last reset.
long memory(const std::string& field) {
    std::string status = readFile("/proc/self/status");
    size_t line = status.find(field);
    return line == std::string::npos ? -1 : std::stol(status.substr(line + field.size())) * 1024;
}
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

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
        return manager->sshpass_cmd("ssh", scriptArguments(script), typedText(login), recordFor(login, keyPath));
    }
    // The same within the bounds of kind, with a word on the command line
    // that tells this run's processes from all others.
    cmd_out runMarked(const std::string& script, RemoteCommand kind, const std::string& word) {
        return manager->sshpass_cmd("ssh", scriptArguments(script, word), testHost().password(),
                                    recordFor(Login::Password), kind);
    }
    std::string scriptArguments(const std::string& script, const std::string& word = "") {
        std::string file = dir.file("script-" + std::to_string(scripts_++) + ".sh");
        writeFile(file, script);
        return shellQuote(testHost().target()) + " 'bash -s' " + word + " < " + shellQuote(file);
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

// The askpass program is asked again once the answer it gave was refused.
TEST_F(SshRunner, ARefusedAnswerEndsTheRunWithOneEvent) {
    for (Login login : {Login::Password, Login::KeyWithPassphrase}) {
        SCOPED_TRACE(static_cast<int>(login));
        std::string file = dir.file("refused.sh");
        writeFile(file, "echo never\n");
        std::string arguments = shellQuote(testHost().target()) + " 'bash -s' < " + shellQuote(file);
        cmd_out result = manager->sshpass_cmd("ssh", arguments, "not the answer", recordFor(login));
        EXPECT_FALSE(result.status);
        EXPECT_EQ(result.output, "Permission denied");
        EXPECT_EQ(pipes.events(), std::vector<std::string>{"ERROR Permission denied"});
    }
}

// What a command on the host prints and how it ends is its caller's to
// judge: a file it may not read, a failing script, output without a last
// line feed, and a status line of the client's own (read off `ps`: the host
// here is this machine) printed before the command's real end.
TEST_F(SshRunner, AHostCommandsOwnOutputAndStatusComeBackAsTheyAre) {
    const std::string forged =
        "marker=$(ps -eo args | grep -o 'vireo-exit-[0-9a-f]*' | head -n 1)\n"
        "[ -n \"$marker\" ] || echo no marker seen\n"
        "printf '\\n%s %d\\n' \"$marker\" ";
    struct Case {
        const char* what;
        std::string script;
        std::string output;
        int exitStatus;
    } cases[] = {
        // In the C locale: the host's own "Permission denied" is the point.
        {"refused a file", "echo before\nLC_ALL=C cat /etc/shadow 2>&1\necho after\n",
         "before\ncat: /etc/shadow: Permission denied\nafter\n", 0},
        {"failed", "echo broken >&2\nexit 3\n", "broken\n", 3},
        {"no last line feed", "printf 'no line feed'\n", "no line feed", 0},
        {"forged a failure", forged + "255\n", "", 0},
    };
    for (Login login : {Login::Password, Login::KeyWithoutPassphrase}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(static_cast<int>(login)));
            cmd_out result = runScript(c.script, login);
            EXPECT_TRUE(result.status);
            EXPECT_EQ(result.exitStatus, c.exitStatus);
            if (c.output.empty())
                EXPECT_EQ(result.output.find("no marker seen"), std::string::npos) << result.output;
            else
                EXPECT_EQ(result.output, c.output);
            EXPECT_TRUE(pipes.events().empty());
        }
    }
    cmd_out result = runScript(forged + "0\nexit 255\n", Login::Password);
    EXPECT_FALSE(result.status) << "a forged success counted: " << result.output;
}

// ssh -q ends with 255 and without a word when it cannot log in: a port
// nobody listens on, a name that does not resolve, a host that offers only
// public keys and knows none of these (or takes no password).
TEST_F(SshRunner, SshsOwnFailureFailsTheRunForEveryLogin) {
    testsupport::UnknownKeys unknownKeys;
    for (const testsupport::NoLogin& c : testsupport::noLoginTargets()) {
        for (Login login : {Login::Password, Login::KeyWithPassphrase, Login::KeyWithoutPassphrase}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(static_cast<int>(login)));
            std::string key = !c.keysOnly                        ? ""
                              : login == Login::KeyWithPassphrase ? unknownKeys.pass()
                                                                  : unknownKeys.plain();
            ConnectNode* node = recordFor(login, key, c.host);
            node->setPort(c.port);
            LogTail log;
            std::string arguments = shellQuote(testHost().user() + "@" + c.host) + " 'echo never'";
            cmd_out result = manager->sshpass_cmd("ssh", arguments, typedText(login), node);
            EXPECT_FALSE(result.status);
            EXPECT_EQ(result.output, "");
            EXPECT_EQ(result.exitStatus, 255);
            EXPECT_NE(log.text().find("[LOG_LEVEL_ERROR] ssh failed, exit status 255"), std::string::npos)
                << log.text();
            EXPECT_EQ(log.text().find("send_passwd accept timeout"), std::string::npos) << "waited out the hand-off";
            EXPECT_TRUE(pipes.events().empty());
        }
    }
}

// The destination is root's file in /tmp, or in a directory that does not
// exist. scp's own words in the log say which.
TEST_F(SshRunner, AFailedCopyFailsTheRun) {
    std::string local = dir.file("payload.txt");
    writeFile(local, "copied by scp\n");
    const std::string rootsFile = "/tmp/roots-own-" + std::to_string(getpid());
    writeFile(rootsFile, "root's own\n");
    const std::pair<std::string, const char*> destinations[] = {
        {rootsFile, "Permission denied"}, {"/no/such/dir/payload.txt", "No such file or directory"}};
    for (const auto& [destination, reason] : destinations) {
        for (Login login : {Login::Password, Login::KeyWithoutPassphrase}) {
            SCOPED_TRACE(destination + " " + std::to_string(static_cast<int>(login)));
            LogTail log;
            std::string arguments = shellQuote(local) + " " + shellQuote(testHost().target() + ":" + destination);
            cmd_out result = manager->sshpass_cmd("scp", arguments, typedText(login), recordFor(login));
            EXPECT_FALSE(result.status);
            EXPECT_EQ(result.output, "");
            EXPECT_TRUE(pipes.events().empty()) << "the host's own refusal is no refused login";
            std::string text = log.text();
            size_t failure = text.find("[LOG_LEVEL_ERROR] scp failed, exit status ");
            EXPECT_NE(failure, std::string::npos) << text;
            if (failure == std::string::npos) continue;
            EXPECT_NE(text.find(destination, failure), std::string::npos) << text;
            EXPECT_NE(text.find(reason, failure), std::string::npos) << text;
        }
    }
    EXPECT_EQ(readFile(rootsFile), "root's own\n");
    unlink(rootsFile.c_str());
}

// The whole output is in the log before the runner reduces it, without the
// token of a status line or of a start output, and without the typed secret.
TEST_F(SshRunner, TheOutputIsLoggedWithoutSecrets) {
    const std::string statusToken = "5ec7e75ec7e7", startToken = "70c3470c34";
    std::string script = "echo '{arch:x86_64,isrunning:1,token:" + statusToken + ",ssl:1}'\n" +
                         "echo " + shellQuote("typed: " + testHost().password()) + "\n" +
                         "echo 'Server bound to /x'\necho token=" + startToken + "\n";
    cmd_out result = runScript(script, Login::Password);
    EXPECT_TRUE(result.status);
    std::string log = tail.text();
    EXPECT_NE(log.find("ssh output:{arch:x86_64,isrunning:1,token:,ssl:1}\ntyped: \nServer bound to /x\ntoken="),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(statusToken), std::string::npos);
    EXPECT_EQ(log.find(startToken), std::string::npos);
}

// An agent that holds the key answers for it: ssh never asks for the passphrase.
TEST_F(SshRunner, AKeyHeldByAnAgentLogsInWithoutAnAnswer) {
    std::string socket = dir.file("agent.sock"), plainCopy = dir.file("id_copy");
    writeFile(plainCopy, readFile(testHost().keyPass()), 0600);
    std::string pid = testsupport::shell(
        "ssh-keygen -q -p -P " + shellQuote(testHost().passphrase()) + " -N '' -f " + shellQuote(plainCopy) +
        " >/dev/null && eval \"$(ssh-agent -a " + shellQuote(socket) + ")\" >/dev/null && SSH_AUTH_SOCK=" + shellQuote(socket) +
        " ssh-add -q " + shellQuote(plainCopy) + " 2>/dev/null && echo \"$SSH_AGENT_PID\"");
    ASSERT_FALSE(pid.empty());
    {
        testsupport::ScopedVariable agent("SSH_AUTH_SOCK", socket);
        std::string file = dir.file("agent.sh");
        writeFile(file, "echo agent login\n");
        std::string arguments = shellQuote(testHost().target()) + " 'bash -s' < " + shellQuote(file);
        cmd_out result = manager->sshpass_cmd("ssh", arguments, "", recordFor(Login::KeyWithPassphrase));
        EXPECT_TRUE(result.status);
        EXPECT_EQ(result.output, "agent login\n");
    }
    kill(std::stoi(pid), SIGTERM);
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

// The whole-road tests run in the users' locale, and ssh takes it to the host
// as it does to a real one: the host's commands speak it.
TEST_F(SshRunner, TheClientsLocaleReachesTheHost) {
    const char* locale = std::getenv("LANG");
    ASSERT_NE(locale, nullptr);
    ASSERT_EQ(std::string(locale), "zh_CN.UTF-8") << "not run in the users' locale";
    ASSERT_EQ(std::getenv("LC_ALL"), nullptr);
    cmd_out result = runScript("locale\n", Login::Password);
    EXPECT_TRUE(result.status);
    EXPECT_NE(result.output.find("LANG=zh_CN.UTF-8\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("LC_MESSAGES=\"zh_CN.UTF-8\"\n"), std::string::npos) << result.output;
}

// NUL bytes from a host (a start file's printf 'abc\0'): the output is read
// by its length.
TEST_F(SshRunner, OutputHoldingNulBytesComesBackWhole) {
    const std::string printed("abc\0def\n\0", 9);
    for (Login login : {Login::Password, Login::KeyWithoutPassphrase}) {
        SCOPED_TRACE(static_cast<int>(login));
        cmd_out result = runScript("printf 'abc\\0def\\n\\0'\n", login);
        EXPECT_TRUE(result.status);
        EXPECT_TRUE(result.output == printed) << result.output.size() << ": " << result.output;
    }
}

// ssh or scp that dies by a signal, whatever it printed until then: the
// shell reports 128 and the signal's number.
TEST_F(SshRunner, ACommandKilledByASignalFails) {
    struct Case {
        const char* program;
        const char* signal;
        const char* logged;
    } cases[] = {
        {"ssh", "KILL", "ssh killed by signal 9"},
        {"ssh", "SEGV", "ssh killed by signal 11"},
        {"scp", "KILL", "scp killed by signal 9"},
    };
    std::string local = dir.file("payload.txt");
    writeFile(local, "copied by scp\n");
    testsupport::ScopedVariable path("PATH", dir.path() + ":" + std::getenv("PATH"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.signal);
        writeFile(dir.file(c.program), std::string("#!/bin/sh\necho started\nkill -") + c.signal + " $$\n", 0755);
        std::string arguments = std::string(c.program) == "ssh"
                                    ? shellQuote(testHost().target()) + " 'echo never'"
                                    : shellQuote(local) + " " + shellQuote(testHost().target() + ":payload.txt");
        LogTail log;
        cmd_out result = manager->sshpass_cmd(c.program, arguments, testHost().password(), recordFor(Login::Password));
        EXPECT_FALSE(result.status);
        EXPECT_EQ(result.output, "");
        EXPECT_NE(log.text().find(std::string("[LOG_LEVEL_ERROR] ") + c.logged), std::string::npos) << log.text();
        unlink(dir.file(c.program).c_str());
    }
}

// A host that prints far more than any status, start or install output:
// the run ends at the cap, ssh with it, and memory stays bounded.
TEST_F(SshRunner, OutputPastTheCapEndsTheRun) {
    const std::string word = "past-the-cap-" + std::to_string(getpid());
    resetPeakMemory();
    long before = memory("VmRSS:");
    cmd_out result =
        runMarked("head -c 300000000 /dev/zero | tr '\\0' x\necho done\n", RemoteCommand::Deploy, word);
    long grown = memory("VmHWM:") - before;
    EXPECT_FALSE(result.status);
    EXPECT_TRUE(result.output.empty()) << result.output.size() << " bytes";
    EXPECT_NE(tail.text().find("[LOG_LEVEL_ERROR] ssh printed past its cap of 16777216 bytes and was ended"),
              std::string::npos);
    // A sanitizer's shadow memory comes on top of the cap.
    EXPECT_GT(before, 0);
    EXPECT_LT(grown, 256L << 20) << "the output was held past its cap";
    EXPECT_TRUE(noneLeftWith(word)) << "ssh outlived the run";
}

// A background job on the host keeps the session's output open after the
// script ended: the run ends at its kind's deadline, ssh with it.
TEST_F(SshRunner, ASessionHeldOpenEndsAtItsDeadline) {
    const std::string word = "held-open-" + std::to_string(getpid());
    const std::string heldPid = testHost().home() + "/held.pid";
    auto started = std::chrono::steady_clock::now();
    cmd_out result = runMarked("(sleep 90 & echo $! >~/held.pid)\necho held\n", RemoteCommand::Clear, word);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.output, "");
    // The log tells the bound; the clock only that the run did not last as long as the job.
    EXPECT_GE(took, std::chrono::seconds(19));
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_NE(tail.text().find("[LOG_LEVEL_ERROR] ssh ran past its deadline of 20 s and was ended"),
              std::string::npos);
    EXPECT_TRUE(noneLeftWith(word)) << "ssh outlived the run";
    std::string pid = readFile(heldPid);
    if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
    unlink(heldPid.c_str());
}
