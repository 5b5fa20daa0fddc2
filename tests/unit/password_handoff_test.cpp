// The password hand-off socket, served by ConfigManager::send_pwd.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "ConfigManager.h"
#include "Logger.h"
#include "ShellQuote.h"
#include "TestSupport.h"

using testsupport::LogTail;
using testsupport::TempDir;

namespace {

struct Peer {
    bool connected = false;
    std::string received;
    mode_t modeWhenConnected = 0;
};

// Every mode the socket's name shows while it exists, looked at without a
// pause from before the socket is made until the watch ends.
class NameModes {
public:
    explicit NameModes(const std::string& path)
        : watcher_([this, path] {
              while (!stop_) {
                  struct stat info {};
                  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
                  std::lock_guard<std::mutex> hold(lock_);
                  modes_.insert(info.st_mode & 07777);
                  ++sightings_;
              }
          }) {}
    ~NameModes() { end(); }
    int sightings() {
        std::lock_guard<std::mutex> hold(lock_);
        return sightings_;
    }
    std::set<mode_t> end() {
        stop_ = true;
        if (watcher_.joinable()) watcher_.join();
        return modes_;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::set<mode_t> modes_;
    int sightings_ = 0;
    std::thread watcher_;
};

// Connects as the askpass program does, as soon as the socket listens, and
// reads to the end.
Peer fetch(const std::string& path) {
    Peer peer;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int fd = -1;
    struct stat info {};
    while (std::chrono::steady_clock::now() < deadline) {
        // Right before the connect: once served, the file is gone at once.
        bool seen = stat(path.c_str(), &info) == 0;
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (seen && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        close(fd);
        fd = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd < 0) return peer;
    peer.connected = true;
    peer.modeWhenConnected = info.st_mode & 07777;
    char piece[64];
    for (ssize_t n; (n = read(fd, piece, sizeof piece)) > 0;) peer.received.append(piece, static_cast<size_t>(n));
    close(fd);
    return peer;
}

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

class PasswordHandoff : public testing::Test {
protected:
    void SetUp() override { logLevel = 1; }
    void TearDown() override { logLevel = savedLevel_; }

    ConfigManager* manager = ConfigManager::getInstance(true);
    TempDir dir;
    std::string path = dir.file("handoff.sock");

private:
    int savedLevel_ = logLevel.load();
};

}  // namespace

TEST_F(PasswordHandoff, SendsOneZeroFilledBlockOfAtMost32Bytes) {
    struct Case {
        std::string password;
        std::string block;
    } cases[] = {
        {"abcde", std::string("abcde") + std::string(27, '\0')},
        {"", std::string(32, '\0')},
        {std::string(40, 'x'), std::string(32, 'x')},
        {"blank ' \" $(id);", std::string("blank ' \" $(id);") + std::string(16, '\0')},
    };
    for (const Case& c : cases) {
        LogTail tail;
        Peer peer;
        std::thread askpass([&] { peer = fetch(path); });
        EXPECT_TRUE(manager->send_pwd(c.password, path.c_str()));
        askpass.join();
        EXPECT_TRUE(peer.connected);
        EXPECT_EQ(peer.received, c.block);
        EXPECT_EQ(peer.modeWhenConnected, 0600);
        EXPECT_FALSE(exists(path));
        std::string log = tail.text();
        EXPECT_NE(log.find("send passwd start send"), std::string::npos);
        EXPECT_NE(log.find("send_passwd send finish"), std::string::npos);
        if (!c.password.empty()) {
            EXPECT_EQ(log.find(c.password), std::string::npos) << "password in the log";
        }
    }
}

// The name may be looked up at any moment, between the socket's bind and
// its listen too: many hand-offs give a watcher many chances to see it.
TEST_F(PasswordHandoff, TheNameIsOwnerOnlyFromTheMomentItAppears) {
    NameModes modes(path);
    for (int round = 0; round < 5000 && (round < 300 || modes.sightings() < 300); ++round) {
        std::thread askpass([&] { fetch(path); });
        EXPECT_TRUE(manager->send_pwd("pw", path.c_str()));
        askpass.join();
    }
    EXPECT_EQ(modes.end(), std::set<mode_t>{0600});
}

TEST_F(PasswordHandoff, ReplacesAStaleFileAtThePath) {
    testsupport::writeFile(path, "left over");
    Peer peer;
    std::thread askpass([&] { peer = fetch(path); });
    EXPECT_TRUE(manager->send_pwd("pw", path.c_str()));
    askpass.join();
    EXPECT_EQ(peer.received.substr(0, 3), std::string("pw\0", 3));
    EXPECT_FALSE(exists(path));
}

TEST_F(PasswordHandoff, ABindFailureIsLoggedAndLeavesTheDirectory) {
    LogTail tail;
    std::string missing = dir.file("no such dir/handoff.sock");
    EXPECT_FALSE(manager->send_pwd("pw", missing.c_str()));
    EXPECT_NE(tail.text().find("send_passwd bind error:No such file or directory"), std::string::npos);
}

// The socket file keeps out other users, but root gets through: the
// credentials of the peer decide. Here the client runs as nobody.
TEST_F(PasswordHandoff, APeerOfAnotherUserGetsNothingAndTheWaitGoesOn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to serve as another user";
    chmod(dir.path().c_str(), 0777);
    pid_t client = fork();
    if (client == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        logLevel = 5;  // nobody may not write root's log
        _exit(manager->send_pwd("for nobody", path.c_str()) ? 0 : 1);
    }
    Peer intruder = fetch(path);
    EXPECT_TRUE(intruder.connected);
    EXPECT_EQ(intruder.received, "");

    std::string askpassAsNobody = "MYSOCKPATH=" + shellQuote(path) +
                                  " setpriv --reuid=65534 --regid=65534 --clear-groups " RUN_DIR "/sshpass";
    EXPECT_EQ(testsupport::shell(askpassAsNobody), "for nobody\n");
    int status = -1;
    waitpid(client, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(exists(path));
}
