// Tunnels that answer, one per login kind, each with its watcher; the
// watchers end without giving anything up or asking once their entries are closed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ConfigManager.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "TlsTestServer.h"
#include "TunnelFixtures.h"

using namespace testsupport;
using namespace std::chrono_literals;

static auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new TestHostEnvironment);

namespace {

struct LoginRun {
    LoginRun(Login login, std::string hostname) : login(login), hostname(std::move(hostname)) {}
    Login login;
    std::string hostname;  // another name of the test host gives another row id
    ConnectNode* node = nullptr;
    std::string sock;
    std::unique_ptr<TlsTestServer> server;
    TestHttpResult result;
};

}  // namespace

TEST(TunnelLogin, EachLoginGivesAWorkingTunnelWithOneWatcher) {
    logLevel = 1;
    TempDir dir;
    chmod(dir.path().c_str(), 0755);  // the test user's sshd must reach the sockets here
    EventPipes pipes;
    EventRecorder events;
    testsupport::ManagerHome home;
    ConfigManager* manager = ConfigManager::getInstance(true);
    ASSERT_TRUE(manager->initconfig());  // its certificate is the one the probes trust
    const TestHost& host = testHost();
    LoginRun runs[] = {{Login::Password, host.host()}, {Login::PlainKey, "127.2"}, {Login::PassphraseKey, "127.0.2"}};
    long from = logFileSize();
    std::vector<std::thread> workers;
    for (LoginRun& run : runs) {
        run.node = hostRecord(host, run.login, run.hostname, dir.file("known_hosts"));
        run.node->setZip(run.login == Login::PlainKey);
        run.sock = dir.file(run.hostname + ".sock");
        run.server = std::make_unique<TlsTestServer>(200, run.sock);
        workers.emplace_back([&run, manager, &host] {
            std::string secret = typedSecret(host, run.login);
            ReadLock lock(run.node);
            run.result = manager->run_tunnel(run.node->getUser(), run.hostname, run.node, run.sock.c_str(), true,
                                             secret.c_str());
        });
    }
    for (std::thread& worker : workers) worker.join();
    // No login waited out the hand-off: each askpass came, or none was needed.
    EXPECT_EQ(logLinesWith("send_passwd accept timeout", from), 0);

    for (LoginRun& run : runs) {
        SCOPED_TRACE(run.hostname);
        EXPECT_TRUE(run.result.status);
        EXPECT_EQ(run.result.message, "");
        EXPECT_EQ(run.node->getPeerSock(), run.sock);
        EXPECT_FALSE(run.server->requests().empty());
        EXPECT_EQ(tunnelProcesses(forwardOf(run.node, run.sock)).size(), 1u);
        EXPECT_TRUE(
            waitUntil([&] { return logLinesWith("thread peersock active check id:" + run.sock, from) > 0; }, 2s));
        EXPECT_EQ(logLinesWith("thread peersock active check id:" + run.sock, from), 1);
    }

    // With their entries closed first, as a clearing does, the watchers let
    // their tunnels go: nothing given up, no question.
    for (LoginRun& run : runs) {
        EXPECT_TRUE(manager->closefd(run.node->getUser() + "@" + run.hostname));
        ConfigManager::kill_sshtunnel(run.node->getUser(), run.hostname, run.node->getTransport());
    }
    for (LoginRun& run : runs) {
        SCOPED_TRACE(run.hostname);
        std::string id = run.node->getUser() + "@" + run.hostname;
        // Each learns it before its next probe, a pace on at most.
        EXPECT_TRUE(waitUntil([&] { return logLinesWith("tunnel watch released id:" + id, from) == 1; }, 30s));
        EXPECT_TRUE(events.linesWith("CHANNELCLEAR " + run.node->getUser() + " " + run.hostname).empty());
        EXPECT_TRUE(events.linesWith(run.hostname + "清理隧道进程").empty());
        EXPECT_TRUE(events.linesWith("UPDATESTAT DISCONNECTED " + id).empty());
    }
    logLevel = 2;
}
