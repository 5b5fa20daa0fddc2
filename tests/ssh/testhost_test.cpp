// The ssh test host itself: its logins work and it leaves nothing behind.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "ShellQuote.h"
#include "TestHost.h"

using testsupport::TempDir;
using testsupport::TestHost;
using testsupport::testHost;

static auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new testsupport::TestHostEnvironment);

namespace {

// Serves the askpass program one block with the text, as the client does.
class Handoff {
public:
    // Binds a Unix socket inside its own temporary directory and listens with a backlog of one. A
    // thread then accepts a single connection, sends the text as one 32-byte block and removes the
    // socket file.
    explicit Handoff(const std::string& text) : path_(dir_.file("handoff.sock")) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most sizeof sun_path - 1 bytes are copied, so the zeroed address keeps its
        // terminating NUL. A longer path is cut short silently.
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        listenFd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listenFd_, 1), 0);
        std::string block = text;
        // Pads with NULs to exactly 32 bytes: "secret" becomes its 6 bytes followed by 26 NULs.
        // Any text past 32 bytes is dropped.
        block.resize(32, '\0');
        // The block is captured by value because the local string ends when the constructor
        // returns.
        server_ = std::thread([this, block] {
            int peer = accept(listenFd_, nullptr, nullptr);
            // accept fails when the destructor shuts the socket down before any client came. The
            // thread then returns without sending anything.
            if (peer < 0) return;
            (void)send(peer, block.data(), block.size(), 0);
            close(peer);
            // Once the path is gone, a second askpass run finds no socket to connect to.
            unlink(path_.c_str());  // one answer only, as the client gives
        });
    }
    // shutdown makes a pending accept return so join cannot hang. The descriptor is closed only
    // after join because the thread still uses it. The unlink covers the case where no client ever
    // connected.
    ~Handoff() {
        shutdown(listenFd_, SHUT_RDWR);
        server_.join();
        close(listenFd_);
        unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    // Declared before path_ so it is constructed first. path_'s initializer calls dir_.file().
    TempDir dir_;
    std::string path_;
    int listenFd_ = -1;
    std::thread server_;
};

// Runs ssh through the shell with SSH_ASKPASS set to the sshpass program, DISPLAY set and
// MYSOCKPATH naming the hand-off socket. setsid detaches ssh from any terminal so it asks the
// askpass program instead of a tty. options are spliced in unquoted, so callers quote their own
// words, while the remote command is quoted as one word. The result is ssh's stdout and stderr
// together.
std::string sshRun(const TestHost& host, const std::string& options, const std::string& socketPath,
                   const std::string& remote = "echo logged in as $(id -un)") {
    std::string command = "SSH_ASKPASS='" RUN_DIR "/sshpass' DISPLAY=:0 MYSOCKPATH='" + socketPath +
                          "' setsid ssh -q -o StrictHostKeyChecking=accept-new -o ConnectTimeout=8 " + options +
                          " -p " + std::to_string(host.port()) + " " + host.target() + " " +
                          shellQuote(remote) + " 2>&1";
    return testsupport::shell(command);
}

// scp with the key that needs no answer; its own words, then its exit status.
std::string scpRun(const TestHost& host, const std::string& from, const std::string& to) {
    // BatchMode=yes stops scp from ever prompting. The appended "exit N" line lets callers check
    // the status inside the same text.
    return testsupport::shell("setsid scp -q -o StrictHostKeyChecking=accept-new -o BatchMode=yes -i " +
                              shellQuote(host.keyPlain()) + " -P " + std::to_string(host.port()) + " " +
                              shellQuote(from) + " " + shellQuote(host.target() + ":" + to) +
                              " 2>&1; echo \"exit $?\"");
}

// Reports whether a TCP connect to this IPv4 address and port succeeds.
bool listening(const std::string& host, int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

// The password and the passphrase key are each answered by their own Handoff. The plain key needs
// no answer.
TEST(TestHost, AcceptsItsPasswordAndBothKeys) {
    const TestHost& host = testHost();
    std::string expected = "logged in as " + host.user() + "\n";
    {
        Handoff handoff(host.password());
        EXPECT_EQ(sshRun(host, "-o PreferredAuthentications=password", handoff.path()), expected);
    }
    {
        Handoff handoff(host.passphrase());
        EXPECT_EQ(sshRun(host, "-i '" + host.keyPass() + "' -o PreferredAuthentications=publickey", handoff.path()),
                  expected);
    }
    // An askpass run here would find no socket at this path, so success shows that no answer was
    // needed.
    EXPECT_EQ(sshRun(host, "-i '" + host.keyPlain() + "' -o BatchMode=yes", "/nonexistent"), expected);
}

TEST(TestHost, RefusesAWrongPassword) {
    const TestHost& host = testHost();
    Handoff handoff("not the password");
    std::string output = sshRun(host, "-o PreferredAuthentications=password", handoff.path());
    EXPECT_NE(output.find("Permission denied"), std::string::npos) << output;
}

// A second host runs inside this scope. After it is destroyed, its account, its home and its port
// must all be gone while the shared host still listens.
TEST(TestHost, TwoHostsRunApartAndStopWithoutTrace) {
    std::string user, home;
    int port = 0;
    {
        TestHost second;
        user = second.user();
        home = second.home();
        port = second.port();
        EXPECT_NE(user, testHost().user());
        EXPECT_NE(port, testHost().port());
        EXPECT_TRUE(listening(second.host(), port));
        struct stat info {};
        EXPECT_EQ(stat(home.c_str(), &info), 0);
    }
    EXPECT_EQ(getpwnam(user.c_str()), nullptr);
    struct stat info {};
    EXPECT_NE(stat(home.c_str(), &info), 0);
    EXPECT_FALSE(listening("127.0.0.2", port));
    EXPECT_TRUE(listening(testHost().host(), testHost().port()));
}

// What a stock Debian host gives every account, start files that the
// client's commands meet included.
TEST(TestHost, TheAccountHasTheSkeletonsStartFiles) {
    // Each start file must exist, belong to the account and match /etc/skel byte for byte.
    const TestHost& host = testHost();
    const passwd* account = getpwnam(host.user().c_str());
    ASSERT_NE(account, nullptr);
    for (const char* file : {".bashrc", ".profile", ".bash_logout"}) {
        std::string path = host.home() + "/" + file;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, account->pw_uid) << path;
        EXPECT_EQ(testsupport::readFile(path), testsupport::readFile(std::string("/etc/skel/") + file)) << path;
    }
}

// sshd takes the locale that ssh sends (Debian's ssh_config: SendEnv LANG LC_*).
TEST(TestHost, ALoginGetsTheClientsLocale) {
    const TestHost& host = testHost();
    // Two locales, so a match cannot come from a default that happens to equal the sent value.
    for (const std::string locale : {"zh_CN.UTF-8", "C.UTF-8"}) {
        std::string options = "-o SendEnv='LANG LC_*' -i '" + host.keyPlain() + "' -o BatchMode=yes";
        // LC_ALL is emptied so it cannot override LANG and LC_MESSAGES on either side.
        std::string said = testsupport::shell("LANG=" + locale + " LC_ALL= LC_MESSAGES=" + locale + " " +
                                              "SSH_ASKPASS=/nonexistent setsid ssh -q -o ConnectTimeout=8 " + options +
                                              " -p " + std::to_string(host.port()) + " " + host.target() +
                                              " 'echo \"$LANG $LC_MESSAGES\"' 2>&1");
        EXPECT_EQ(said, locale + " " + locale + "\n");
    }
}

// Debian's sshd runs sftp-server through the login shell, whose start file
// may talk, and scp then reads the words as its protocol; sshd's own sftp
// never meets them.
TEST(TestHost, AStartFileThatTalksBreaksScpOnlyThroughTheLoginShell) {
    // A second host whose sshd serves sftp itself. Each case pairs a host with whether the copy
    // should succeed.
    TestHost internal(TestHost::Listen::IPv4, TestHost::Sftp::Internal);
    TempDir dir;
    std::string payload = dir.file("payload");
    testsupport::writeFile(payload, "payload\n");
    struct Case {
        const TestHost& host;
        bool copies;
    } const cases[] = {{testHost(), false}, {internal, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copies ? "internal sftp" : "sftp-server");
        std::string bashrc = c.host.home() + "/.bashrc";
        std::string stock = testsupport::readFile(bashrc);
        // Before the start file's own test for an interactive shell, as hosts have it.
        testsupport::writeFile(bashrc, "echo hello\n" + stock);
        std::string copied = scpRun(c.host, payload, "payload copy");
        testsupport::writeFile(bashrc, stock);
        if (c.copies) {
            EXPECT_EQ(copied, "exit 0\n");
            EXPECT_EQ(testsupport::readFile(c.host.home() + "/payload copy"), "payload\n");
        } else {
            // The greeting is read as a protocol length, which scp rejects before ending with
            // status 255.
            EXPECT_NE(copied.find("Received message too long"), std::string::npos) << copied;
            EXPECT_NE(copied.find("exit 255"), std::string::npos) << copied;
        }
    }
}
