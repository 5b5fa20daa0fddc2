// The watcher gives up a tunnel that stopped answering: its server went away,
// or its ssh died. Both run at once, since each takes 20 to 30 s.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>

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

struct Watched {
    Watched(std::string hostname, bool serverGoes) : hostname(std::move(hostname)), serverGoes(serverGoes) {}
    std::string hostname;
    bool serverGoes;  // else its ssh is killed
    ConnectNode* node = nullptr;
    std::string sock;
    std::unique_ptr<TlsTestServer> server;
    int pid = 0;
};

class TunnelWatcher : public TunnelTest {
protected:
    EventRecorder events;
};

}  // namespace

TEST_F(TunnelWatcher, GivesUpATunnelThatStoppedAnswering) {
    const TestHost& host = testHost();
    Watched tunnels[] = {{host.host(), true}, {"127.2", false}};
    for (Watched& tunnel : tunnels) {
        tunnel.node = hostRecord(host, Login::PlainKey, tunnel.hostname, dir.file("known_hosts"));
        tunnel.sock = dir.file(tunnel.hostname + ".sock");
        tunnel.server = std::make_unique<TlsTestServer>(200, tunnel.sock);
        ReadLock lock(tunnel.node);
        TestHttpResult result = manager->run_tunnel(host.user(), tunnel.hostname, tunnel.node, tunnel.sock.c_str(),
                                                    true, "");
        ASSERT_TRUE(result.status) << tunnel.hostname;
        std::vector<int> pids = tunnelProcesses(forwardOf(tunnel.node, tunnel.sock));
        ASSERT_EQ(pids.size(), 1u);
        tunnel.pid = pids[0];
    }
    long from = logFileSize();
    for (Watched& tunnel : tunnels) {
        if (tunnel.serverGoes) {
            tunnel.server.reset();
        } else {
            kill(tunnel.pid, SIGKILL);
        }
    }
    for (Watched& tunnel : tunnels) {
        SCOPED_TRACE(tunnel.hostname);
        std::string id = host.user() + "@" + tunnel.hostname;
        ASSERT_TRUE(events.waitFor("CHANNELCLEAR " + host.user() + " " + tunnel.hostname, 90s));
        std::vector<EventRecorder::Line> lines;
        for (const EventRecorder::Line& line : events.lines())
            if (line.text.find(tunnel.hostname) != std::string::npos) lines.push_back(line);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].text, "INFO " + tunnel.hostname + "清理隧道进程");
        EXPECT_EQ(lines[1].text, "UPDATESTAT DISCONNECTED " + id);
        EXPECT_TRUE(lines[2].choice);
        // The kill ran between the notice and the state line, and took the tunnel's ssh.
        long noticed = logOffsetOf("[LOG_LEVEL_INFO] " + tunnel.hostname + "清理隧道进程 check_active", from);
        long killed = logOffsetOf("kill channel:", noticed);
        EXPECT_GT(noticed, from);
        EXPECT_GT(killed, noticed);
        EXPECT_LT(killed, lines[1].logSize);
        // SIGKILL is sent by then; a loaded machine may take a moment to end the process.
        EXPECT_TRUE(waitUntil([&] { return !processRuns(tunnel.pid); }, 30s));
        EXPECT_FALSE(manager->closefd(id));
    }
    EXPECT_EQ(logLinesWith("[LOG_LEVEL_ERROR] in if active checkout errr2 usr:" + host.user(), from), 2);
}

// Clearing gives the tunnel up: its watcher lets it go without a word, and
// the tunnel of a reopen has one watcher, which asks once when it is lost.
TEST_F(TunnelWatcher, AClearedTunnelIsLetGoAndAReopenedOneIsAskedAboutOnce) {
    const TestHost& host = testHost();
    const std::string hostname = "127.0.2";
    ConnectNode* node = hostRecord(host, Login::PlainKey, hostname, dir.file("known_hosts"));
    std::string sock = dir.file("reopened.sock"), id = host.user() + "@" + hostname;
    TlsTestServer server(200, sock);
    auto open = [&] {
        ReadLock lock(node);
        return manager->run_tunnel(host.user(), hostname, node, sock.c_str(), true, "").status;
    };
    long from = logFileSize();
    ASSERT_TRUE(open());
    {
        ReadLock lock(node);
        manager->Clear_Connect(node, "");
    }
    ASSERT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(node, sock)).empty(); }, 30s));
    long cleared = logFileSize();
    ASSERT_TRUE(open());
    std::vector<int> pids = tunnelProcesses(forwardOf(node, sock));
    ASSERT_EQ(pids.size(), 1u);
    // The first watcher learns of the clear before its next probe, 10 s on at most.
    EXPECT_TRUE(waitUntil([&] { return logLinesWith("tunnel watch released id:" + id, from) == 1; }, 30s));
    kill(pids[0], SIGKILL);
    const std::string question = "CHANNELCLEAR " + host.user() + " " + hostname;
    ASSERT_TRUE(events.waitFor(question, 90s));
    // The first watcher ended before; the second ends with its question.
    EXPECT_EQ(events.linesWith(question).size(), 1u);
    EXPECT_EQ(events.linesWith("UPDATESTAT DISCONNECTED " + id).size(), 1u);
    EXPECT_EQ(logLinesWith("[LOG_LEVEL_INFO] " + hostname + "清理隧道进程 check_active", cleared), 1);
    EXPECT_FALSE(manager->closefd(id));
}
