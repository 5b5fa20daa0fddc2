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

#include "TestHost.h"

using testsupport::TempDir;
using testsupport::TestHost;
using testsupport::testHost;

static auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new testsupport::TestHostEnvironment);

namespace {

// Serves the askpass program one block with the text, as the client does.
class Handoff {
public:
    explicit Handoff(const std::string& text) : path_(dir_.file("handoff.sock")) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        listenFd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listenFd_, 1), 0);
        std::string block = text;
        block.resize(32, '\0');
        server_ = std::thread([this, block] {
            int peer = accept(listenFd_, nullptr, nullptr);
            if (peer < 0) return;
            (void)send(peer, block.data(), block.size(), 0);
            close(peer);
            unlink(path_.c_str());  // one answer only, as the client gives
        });
    }
    ~Handoff() {
        shutdown(listenFd_, SHUT_RDWR);
        server_.join();
        close(listenFd_);
        unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
    int listenFd_ = -1;
    std::thread server_;
};

std::string sshRun(const TestHost& host, const std::string& options, const std::string& socketPath) {
    std::string command = "SSH_ASKPASS='" RUN_DIR "/sshpass' DISPLAY=:0 MYSOCKPATH='" + socketPath +
                          "' setsid ssh -q -o StrictHostKeyChecking=accept-new -o ConnectTimeout=8 " + options +
                          " -p " + std::to_string(host.port()) + " " + host.target() + " 'echo logged in as $(id -un)' 2>&1";
    return testsupport::shell(command);
}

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
    EXPECT_EQ(sshRun(host, "-i '" + host.keyPlain() + "' -o BatchMode=yes", "/nonexistent"), expected);
}

TEST(TestHost, RefusesAWrongPassword) {
    const TestHost& host = testHost();
    Handoff handoff("not the password");
    std::string output = sshRun(host, "-o PreferredAuthentications=password", handoff.path());
    EXPECT_NE(output.find("Permission denied"), std::string::npos) << output;
}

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
