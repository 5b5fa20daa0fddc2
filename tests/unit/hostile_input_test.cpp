// Hostile texts in every field that reaches a program: each arrives as one
// unchanged argument or is refused with a message; nothing else runs, and a
// tunnel kill leaves other connections' tunnels alone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Certificate.h"
#include "ConfigManager.h"
#include "FieldCheck.h"
#include "HostileStrings.h"
#include "ManagerHome.h"
#include "RecordingProgram.h"
#include "ScopedVariable.h"
#include "SshTarget.h"
#include "TestSupport.h"
#include "TunnelFixtures.h"

using testsupport::RecordingProgram;
using testsupport::EventPipes;
using testsupport::LogTail;
using testsupport::readFile;
using testsupport::ScopedVariable;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

using Words = std::vector<std::string>;

const std::string kRefusedEvent = "ERROR 用户名或主机名含有不允许的字符，已拒绝执行";
const std::string kUser = "dev";
const std::string kHost = "127.0.0.2";
// Recorded, then asks for the password, as ssh and scp do once they reach the
// host, when a hand-off waits for the question.
const std::string kAsks = "[ ! -S \"$MYSOCKPATH\" ] || \"$SSH_ASKPASS\" >/dev/null 2>&1\n";

// Asked to make the private directory the package copy goes to on a host,
// names one, as mktemp does.
const std::string kMakesPrivateDirectory =
    "case \"$*\" in *' bash -s make') echo /tmp/vireo-ide-server-copy.AAAAAAAAAA ;; esac\n";

std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The word that follows the first `option`, or "(none)".
std::string after(const Words& words, const std::string& option) {
    auto found = std::find(words.begin(), words.end(), option);
    return found == words.end() || found + 1 == words.end() ? "(none)" : *(found + 1);
}

// The runs of bytes between blanks, tabs and line breaks: what a user typing
// options into one field means as separate options.
Words blankSeparated(const std::string& text) {
    Words words;
    std::string word;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

bool logHas(const LogTail& log, const std::string& part) { return log.text().find(part) != std::string::npos; }

class HostileInput : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.manager()->initconfig());
        ensure_certificate_files(home.manager()->keyPath(), home.manager()->certificatePath());  // the browser's pin
        // The payloads name the canary unquoted.
        ASSERT_EQ(canary.find_first_of(" '\"\\$"), std::string::npos);
    }

    ConnectNode* record(const std::string& user, const std::string& host, bool passwordLogin = true) {
        records.emplace_back(new ConnectNode(user, host, 40000));
        ConnectNode* node = records.back().get();
        node->setRSAMethod(passwordLogin);
        node->setArch("x86_64");
        node->setTransport(40000);
        return node;
    }

    // Every case must leave the canary absent: a shell that ran a field would have made it.
    void expectNothingRan() { EXPECT_NE(access(canary.c_str(), F_OK), 0) << "a field ran"; }

    testsupport::ManagerHome home;
    ConfigManager* manager = home.manager();
    TempDir scratch;
    std::string canary = scratch.file("canary");
    std::vector<std::string> hostile = testsupport::hostileStrings(canary);
    RecordingProgram ssh{"ssh", kAsks + kMakesPrivateDirectory};
    RecordingProgram scp{"scp", kAsks};
    ScopedVariable path{"PATH", directoryOf(ssh.path()) + ":" + directoryOf(scp.path()) + ":" + std::getenv("PATH")};
    std::vector<std::unique_ptr<ConnectNode>> records;
};

// A sleeper whose command line reads like a tunnel: a shell under the file
// name "ssh" waits on a pipe that never gets a line, so the process is
// exactly the one shown, its executable named as the tunnel's is.
class FakeTunnel {
public:
    FakeTunnel(const std::string& program, const Words& tunnelWords) {
        int ends[2];
        if (pipe(ends) != 0) return;
        Words argv = {"ssh", "-c", "read line", "ssh"};
        argv.insert(argv.end(), tunnelWords.begin(), tunnelWords.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(ends[0], 0);
            close(ends[1]);
            std::vector<char*> pointers;
            for (std::string& word : argv) pointers.push_back(word.data());
            pointers.push_back(nullptr);
            execv(program.c_str(), pointers.data());
            _exit(127);
        }
        close(ends[0]);
        writeEnd_ = ends[1];
    }
    ~FakeTunnel() {
        if (pid_ > 0 && !ended_) kill(pid_, SIGKILL);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        if (writeEnd_ >= 0) close(writeEnd_);
    }
    FakeTunnel(const FakeTunnel&) = delete;
    FakeTunnel& operator=(const FakeTunnel&) = delete;

    // True once the command line is in place (after the exec).
    bool ready() const {
        for (int n = 0; n < 250; ++n) {
            if (readFile("/proc/" + std::to_string(pid_) + "/cmdline").compare(0, 4, std::string("ssh\0", 4)) == 0 &&
                readFile("/proc/" + std::to_string(pid_) + "/comm") == "ssh\n")
                return true;
            usleep(20000);
        }
        return false;
    }
    // A killed process may take a moment to end: waits up to waitMs for it.
    bool killed(int waitMs = 0) {
        int status = 0;
        for (int waited = 0; waitpid(pid_, &status, WNOHANG) != pid_; waited += 10) {
            if (waited >= waitMs) return false;
            usleep(10000);
        }
        ended_ = true;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
    int writeEnd_ = -1;
    bool ended_ = false;
};

Words tunnelWords(int port, const std::string& sock, const std::string& target) {
    return {"-q", "-o", "ConnectTimeout=8", "-o", "ExitOnForwardFailure=yes", "-NL", "127.0.0.1:" + std::to_string(port) + ":" + sock, "-p", "22", "--", target};
}

std::string socketOf(const std::string& user, const std::string& host) {
    return ConfigManager::serverSocketPath(user, ConfigManager::createHash("tester" + user + host));
}

}  // namespace

TEST_F(HostileInput, UserAndHostReachSshWholeOrAreRefused) {
    for (const std::string& text : hostile) {
        for (bool asUser : {true, false}) {
            std::string user = asUser ? text : kUser;
            std::string host = asUser ? kHost : text;
            SCOPED_TRACE((asUser ? "user:" : "host:") + printableField(text));
            size_t before = ssh.calls().size();
            EventPipes pipes;
            LogTail log;
            cmd_out result = manager->sshpass_cmd("ssh", sshDestination(user, host) + " true", "pw", record(user, host));
            if (isSafeUserName(user) && isSafeHostName(host) && logHas(log, "command too long, not run")) {
                EXPECT_FALSE(result.status);
                EXPECT_EQ(ssh.calls().size(), before);
            } else if (isSafeUserName(user) && isSafeHostName(host)) {
                ASSERT_TRUE(result.status);
                ASSERT_TRUE(ssh.waitForCalls(before + 1));
                Words call = ssh.calls().back();
                EXPECT_EQ(Words(call.end() - 3, call.end()), (Words{"--", user + "@" + host, "true"}));
            } else {
                EXPECT_FALSE(result.status);
                EXPECT_EQ(pipes.events(), Words{kRefusedEvent});
                EXPECT_EQ(ssh.calls().size(), before);
            }
            expectNothingRan();
        }
    }
}

TEST_F(HostileInput, KeyPathReachesSshAndTunnelAsOneWord) {
    for (const std::string& text : hostile) {
        SCOPED_TRACE("key:" + printableField(text));
        ConnectNode* node = record(kUser, kHost, false);
        node->setRSAPath(text);
        for (bool tunnel : {false, true}) {
            size_t before = ssh.calls().size();
            LogTail log;
            bool ran = tunnel ? manager->create_sshtunnel(kUser, kHost, "/s.sock", node, "")
                              : manager->sshpass_cmd("ssh", sshDestination(kUser, kHost) + " true", "", node).status;
            manager->closefd(kUser + "@" + kHost);
            if (ran) {
                ASSERT_TRUE(ssh.waitForCalls(before + 1));
                EXPECT_EQ(after(ssh.calls().back(), "-i"), text);
            } else {
                EXPECT_TRUE(logHas(log, "command too long, not run")) << "refused without a reason";
                EXPECT_EQ(ssh.calls().size(), before);
            }
        }
        expectNothingRan();
    }
}

TEST_F(HostileInput, SocketPathReachesTheTunnelAsOneForward) {
    for (const std::string& text : hostile) {
        SCOPED_TRACE("sock:" + printableField(text));
        size_t before = ssh.calls().size();
        LogTail log;
        bool ran = manager->create_sshtunnel(kUser, kHost, text.c_str(), record(kUser, kHost), "pw");
        manager->closefd(kUser + "@" + kHost);
        if (ran) {
            ASSERT_TRUE(ssh.waitForCalls(before + 1));
            Words call = ssh.calls().back();
            // As ssh reads it back: the forward test shows that with ssh itself.
            EXPECT_EQ(after(call, "-NL"), ConfigManager::tunnelForward(40000, text));
            EXPECT_EQ(after(call, "--"), kUser + "@" + kHost);
        } else {
            EXPECT_TRUE(logHas(log, "command too long, not run")) << "refused without a reason";
        }
        expectNothingRan();
    }
}

TEST_F(HostileInput, ExtraSshOptionsArriveAsTheWordsTyped) {
    for (const std::string& text : hostile) {
        SCOPED_TRACE("options:" + printableField(text));
        ConnectNode* node = record(kUser, kHost);
        node->setOtherparm(text);
        size_t before = ssh.calls().size();
        LogTail log;
        bool ran = manager->create_sshtunnel(kUser, kHost, "/s.sock", node, "pw");
        manager->closefd(kUser + "@" + kHost);
        if (ran) {
            ASSERT_TRUE(ssh.waitForCalls(before + 1));
            Words call = ssh.calls().back();
            Words typed = blankSeparated(text);
            ASSERT_GE(call.size(), typed.size() + 1);
            EXPECT_EQ(Words(call.begin() + 1, call.begin() + 1 + typed.size()), typed);
            EXPECT_EQ(after(call, "-NL"), "127.0.0.1:40000:/s.sock");
        } else {
            EXPECT_TRUE(logHas(log, "command too long, not run")) << "refused without a reason";
        }
        expectNothingRan();
    }
}

TEST_F(HostileInput, APackageDirectoryOfAnyNameIsSentThroughThePrivateCopy) {
    const std::string package = "vireo-ide-server_0.1.5_x86_64.tar.gz";
    for (const std::string& text : hostile) {
        // A directory of that name, where the name can be one.
        if (text.empty() || text.find('/') != std::string::npos || text.size() > 255 || text == "." || text == "..")
            continue;
        SCOPED_TRACE("package directory:" + printableField(text));
        TempDir packages;
        std::string directory = packages.file(text);
        ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
        writeFile(directory + "/" + package, "not a real package");
        ConnectNode* node = record(kUser, kHost);
        node->setDownloadPath(directory);
        ASSERT_EQ(ConfigManager::GetLocalPackage(node, "x86_64", "/nonexistent"), package);
        size_t before = scp.calls().size();
        LogTail log;
        manager->deploy_pkg(kUser, kHost, node, "pw", "0.1.5", directory + "/" + package);
        // Either refused with its reason, or scp gets the private copy as its one
        // source, never the directory's path, and the copy is gone afterwards.
        if (!logHas(log, "command too long, not run")) {
            ASSERT_TRUE(scp.waitForCalls(before + 1));
            Words call = scp.calls().back();
            const std::string source = after(call, "--");
            EXPECT_EQ(source.rfind("/tmp/vireo-ide-server-copy.", 0), 0u) << source;
            EXPECT_EQ(source.substr(source.rfind('/')), "/" + package);
            EXPECT_FALSE(ConfigManager::FileExist(source.substr(0, source.rfind('/'))));
        }
        expectNothingRan();
    }
}

TEST_F(HostileInput, BrowserPathStartsThatFileWithTheAddressWhole) {
    RecordingProgram browser;
    TempDir choices;
    const std::string token = "tok";
    for (const std::string& text : hostile) {
        // No path chooses the desktop's default browser instead.
        if (text.empty()) continue;
        SCOPED_TRACE("browser:" + printableField(text));
        size_t before = browser.calls().size();
        bool nameable = !text.empty() && text.find('/') == std::string::npos && text.size() <= 255 && text != "." &&
                        text != "..";
        std::string chosen = nameable ? choices.file(text) : text;
        // The chosen file hands its call on to the recording browser.
        if (nameable) writeFile(chosen, "#!/bin/sh\nexec '" + browser.path() + "' \"$@\"\n", 0755);
        LogTail log;
        bool started = manager->run_browser(token, 40000, false, chosen);
        if (started) {
            ASSERT_TRUE(browser.waitForCalls(before + 1));
            EXPECT_EQ(browser.openedPages().back().address(), "https://127.0.0.1:40000/?tkn=" + token);
        } else if (nameable) {
            // A name that is all extension leaves no profile name.
            EXPECT_TRUE(logHas(log, "浏览器获取为空")) << "refused without a reason";
        }
        if (nameable) unlink(chosen.c_str());
        expectNothingRan();
    }
}

TEST_F(HostileInput, TunnelKillEndsItsOwnTunnelOnly) {
    const int rowPort = 40000, otherPort = 40001;
    const std::string others[][2] = {
        {kUser, "127.0.0.22"}, {kUser, "127.0.0.20"}, {"dev2", kHost}, {"xdev", kHost}, {"root", kHost}, {kUser, "::1"},
    };
    const std::string ssh = sshNamedShell(scratch);
    std::vector<std::unique_ptr<FakeTunnel>> decoys;
    // Other rows on the row's port, and the row's own forward on another port.
    for (const auto& other : others) {
        const std::string target = other[0] + "@" + other[1];
        decoys.emplace_back(new FakeTunnel(ssh, tunnelWords(rowPort, socketOf(other[0], other[1]), target)));
        ASSERT_TRUE(decoys.back()->ready());
    }
    decoys.emplace_back(new FakeTunnel(ssh, tunnelWords(otherPort, socketOf(kUser, kHost), kUser + "@" + kHost)));
    ASSERT_TRUE(decoys.back()->ready());
    // A killed decoy may end a moment later: the last look waits for that.
    auto expectDecoysAlive = [&](int waitMs) {
        for (size_t n = 0; n < decoys.size(); ++n) EXPECT_FALSE(decoys[n]->killed(waitMs)) << "killed decoy " << n;
    };
    // The row's tunnel goes whatever socket path it forwards to: the kill
    // never needs to know it.
    for (const std::string& text : hostile) {
        std::string sock = "/home/dev/.vireo-ide-server/data/." + text + ".sock";
        SCOPED_TRACE("sock:" + printableField(sock));
        FakeTunnel own(ssh, tunnelWords(rowPort, sock, kUser + "@" + kHost));
        ASSERT_TRUE(own.ready());
        EXPECT_TRUE(ConfigManager::kill_sshtunnel(kUser, kHost, rowPort));
        EXPECT_TRUE(own.killed(2000)) << "its own tunnel survived";
        expectDecoysAlive(0);
        expectNothingRan();
        if (HasFailure()) return;
    }
    // A hostile user or host is refused, or, when it is a name ssh takes,
    // matches no other connection.
    for (const std::string& text : hostile) {
        for (bool asUser : {true, false}) {
            SCOPED_TRACE((asUser ? "user:" : "host:") + printableField(text));
            std::string user = asUser ? text : kUser;
            std::string host = asUser ? kHost : text;
            EventPipes pipes;
            bool killed = ConfigManager::kill_sshtunnel(user, host, rowPort);
            EXPECT_EQ(killed, isSafeUserName(user) && isSafeHostName(host));
            if (!killed) {
                EXPECT_EQ(pipes.events(), Words{kRefusedEvent});
            }
        }
        expectDecoysAlive(0);
        expectNothingRan();
        if (HasFailure()) return;
    }
    expectDecoysAlive(300);
}
