// Clearing a connection: the local one runs the clean-up script here, a
// remote one kills the tunnel it knows and runs the script on the host; the
// row ends "UNCONNECTED" either way.

#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ConfigManager.h"
#include "HttpProbe.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "ShellQuote.h"
#include "TableItem.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "TlsTestServer.h"
#include "TunnelFixtures.h"

using namespace testsupport;
using namespace std::chrono_literals;

static auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new TestHostEnvironment);

namespace {

class ClearConnect : public ::testing::Test {
protected:
    void SetUp() override {
        logLevel = 1;
        ASSERT_TRUE(manager->initconfig());
        chmod(dir.path().c_str(), 0755);  // the test user's sshd must reach the sockets here
    }
    void TearDown() override { logLevel = 2; }

    // A row for the record, shown as lost, as before a clear.
    TableItem* lostRow(ConnectNode* node) {
        TableItem* row = manager->Add_Table_Item(node->getUser() + "@" + node->getHostname(), node);
        row->update_statbutton("DISCONNECTED");
        return row;
    }
    static std::string stateOf(TableItem* row) { return row->child(0)->tooltip(); }

    // A socket file of a server the clean-up script must remove, in that home.
    static std::string serverLeftover(const std::string& home, const std::string& owner) {
        std::string data = home + "/.vireo-ide-server/data";
        shell("mkdir -p " + shellQuote(data) + " && touch " + shellQuote(data + "/.left.sock") + " && chown -R " +
              shellQuote(owner) + ": " + shellQuote(home + "/.vireo-ide-server"));
        return data + "/.left.sock";
    }
    static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

    bool clear(ConnectNode* node, const std::string& password) {
        ReadLock lock(node);
        return manager->Clear_Connect(node, password);
    }

    CommandCalls ssh{"ssh"};
    ManagerHome home{"alice"};
    RowArea area;
    ConfigManager* manager = home.manager();
    TempDir dir;
    EventPipes pipes;
    EventRecorder events;
};

// Processes of the user, all of them or those whose command name is comm.
std::vector<int> processesOf(uid_t uid, const std::string& comm = "") {
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        int pid = std::atoi(entry->d_name);
        struct stat owner {};
        std::string dir = std::string("/proc/") + entry->d_name;
        if (pid <= 0 || stat(dir.c_str(), &owner) != 0 || owner.st_uid != uid) continue;
        std::string name;
        std::getline(std::ifstream(dir + "/comm"), name);
        if (comm.empty() || name == comm) pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

// Lines put in front of the host user's ~/.bashrc, which bash reads for every
// command that ssh runs there; the file is put back afterwards.
class StartFileLines {
public:
    explicit StartFileLines(const std::string& lines) : saved_(readFile(path_)) {
        if (!lines.empty()) writeFile(path_, lines + saved_, 0644);
    }
    ~StartFileLines() { writeFile(path_, saved_, 0644); }

private:
    const std::string path_ = testHost().home() + "/.bashrc";
    const std::string saved_;
};

// The host user's login shell for a while.
class LoginShell {
public:
    explicit LoginShell(const std::string& shell) : changed_(!shell.empty()) {
        if (changed_) set(shell);
    }
    ~LoginShell() {
        if (changed_) set("/bin/bash");
    }

private:
    static void set(const std::string& shell) {
        testsupport::shell("usermod -s " + shellQuote(shell) + " " + shellQuote(testHost().user()));
    }
    bool changed_;
};

}  // namespace

TEST_F(ClearConnect, AHostThatStopsAnsweringAfterTheLoginEndsTheClearWithinSeconds) {
    const TestHost& host = testHost();
    ConnectNode* node = hostRecord(host, Login::PlainKey, "", dir.file("known_hosts"));
    TableItem* row = lostRow(node);
    // A clean-up script that is still running when the host stops.
    mkdir(dir.file("scripts").c_str(), 0755);
    writeFile(dir.file("scripts/clear_connect_server.sh"), "sleep 300\n", 0755);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const uid_t uid = getpwnam(host.user().c_str())->pw_uid;
    std::vector<int> stopped;
    std::thread stopper([&] {
        if (!waitUntil([&] { return !processesOf(uid, "sleep").empty(); }, 60s)) return;
        stopped = processesOf(uid, "sshd");
        for (int pid : stopped) kill(pid, SIGSTOP);
    });
    auto started = std::chrono::steady_clock::now();
    clear(node, "");
    auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    ASSERT_EQ(chdir(RUN_DIR), 0);
    EXPECT_FALSE(stopped.empty()) << "the clean-up never ran on the host";
    EXPECT_LT(took, 45s);
    EXPECT_EQ(stateOf(row), "未连接");
    for (int pid : processesOf(uid)) kill(pid, SIGKILL);
}

TEST_F(ClearConnect, TheLocalConnectionRunsTheScriptHere) {
    auto* node = new ConnectNode("alice", "127.0.0.1", 38080);
    TableItem* row = lostRow(node);
    std::string leftover = serverLeftover(home.home(), "root");
    long from = logFileSize();
    clear(node, "");
    EXPECT_FALSE(exists(leftover));
    EXPECT_TRUE(ssh.callsWith("").empty());
    EXPECT_EQ(logLinesWith("[LOG_LEVEL_INFO] clear connect:127.0.0.1", from), 1);
    EXPECT_EQ(stateOf(row), "未连接");
    EXPECT_TRUE(events.lines().empty());
}

TEST_F(ClearConnect, ARemoteConnectionLosesItsKnownTunnelAndIsClearedOnTheHost) {
    const TestHost& host = testHost();
    ConnectNode* node = hostRecord(host, Login::Password);
    std::string sock = dir.file("server.sock");
    ASSERT_TRUE(manager->create_sshtunnel(host.user(), host.host(), sock.c_str(), node, host.password().c_str()));
    node->setPeerSock(sock);
    std::string forward = forwardOf(node, sock);
    ASSERT_TRUE(waitUntil([&] { return tunnelProcesses(forward).size() == 1; }, 30s));
    TableItem* row = lostRow(node);
    std::string leftover = serverLeftover(host.home(), host.user());
    long from = logFileSize();
    clear(node, host.password());
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses(forward).empty(); }, 30s));
    EXPECT_EQ(logLinesWith("[LOG_LEVEL_INFO] clear connect kill channel", from), 1);
    EXPECT_EQ(ssh.callsWith(host.target() + " bash -s").size(), 1u);
    EXPECT_EQ(logLinesWith("清理连接成功", from), 1);
    EXPECT_FALSE(exists(leftover));
    EXPECT_EQ(stateOf(row), "未连接");
    EXPECT_TRUE(events.lines().empty());
    // The tunnel is given up, so that its watcher asks nothing; the record keeps its socket.
    EXPECT_EQ(node->getPeerSock(), sock);
    EXPECT_FALSE(manager->closefd(host.target()));
}

// A refresh rebuilds the record from the file, without the socket its
// tunnel forwards to; a new start of the client has no tunnel registered
// either, while the one of its earlier run is still up. The clear ends the
// row's tunnel all the same, and frees its port.
TEST_F(ClearConnect, TheRowsTunnelEndsWhateverTheRecordRemembers) {
    const TestHost& host = testHost();
    TableItem* row = nullptr;
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "after a refresh");
        ConnectNode* opened = hostRecord(host, Login::Password);
        std::string sock = dir.file("server.sock");
        TlsTestServer server(200, sock);
        ASSERT_TRUE(
            manager->create_sshtunnel(host.user(), host.host(), sock.c_str(), opened, host.password().c_str()));
        opened->setPeerSock(sock);
        const std::string forward = forwardOf(opened, sock);
        ASSERT_TRUE(waitUntil([&] { return test_http_server("localhost", opened->getTransport(), "version", true); },
                              10s));
        if (restarted) manager->closefd(host.target());
        // The record as the connection file gives it back.
        auto* rebuilt = new ConnectNode(host.user(), host.host(), opened->getTransport());
        rebuilt->setPort(host.port());
        rebuilt->setRSAMethod(true);
        // The row of the id, as the refresh or the start made it anew.
        if (row == nullptr) row = lostRow(rebuilt);
        row->setNode(rebuilt);
        row->update_statbutton("DISCONNECTED");
        long from = logFileSize();
        EXPECT_TRUE(clear(rebuilt, host.password()));
        EXPECT_EQ(logLinesWith("[LOG_LEVEL_INFO] clear connect kill channel", from), 1);
        EXPECT_TRUE(tunnelProcesses(forward).empty()) << "the row's tunnel runs on";
        EXPECT_TRUE(ConfigManager::isPortAvailable(rebuilt->getTransport()));
        EXPECT_FALSE(manager->closefd(host.target()));
        EXPECT_EQ(stateOf(row), "未连接");
        EXPECT_TRUE(events.linesWith("ERROR").empty());
    }
}

TEST_F(ClearConnect, AFailedCleanUpIsReportedAndTheRowClearedAllTheSame) {
    const TestHost& host = testHost();
    ConnectNode* node = hostRecord(host, Login::Password);
    TableItem* row = lostRow(node);
    std::string leftover = serverLeftover(host.home(), host.user());
    long from = logFileSize();
    clear(node, "not the password");
    EXPECT_EQ(logLinesWith("[LOG_LEVEL_ERROR] 清理连接失败:Permission denied", from), 1);
    ASSERT_TRUE(events.waitFor("ERROR 清理连接失败", 20s));
    std::vector<std::string> expected = {"ERROR Permission denied", "ERROR 清理连接失败"};
    EXPECT_EQ(events.linesWith("ERROR"), expected);
    EXPECT_TRUE(exists(leftover));
    EXPECT_EQ(stateOf(row), "未连接");
}

// A tunnel the kill cannot end (here one whose process it cannot read)
// still holds the row's port: the clear fails, as a failed clean-up does.
TEST_F(ClearConnect, AClearWhoseTunnelRunsOnFails) {
    const TestHost& host = testHost();
    ConnectNode* node = hostRecord(host, Login::Password);
    std::string sock = dir.file("server.sock");
    TlsTestServer server(200, sock);
    ASSERT_TRUE(manager->create_sshtunnel(host.user(), host.host(), sock.c_str(), node, host.password().c_str()));
    node->setPeerSock(sock);
    ASSERT_TRUE(waitUntil([&] { return test_http_server("localhost", node->getTransport(), "version", true); }, 10s));
    std::vector<int> tunnel = tunnelProcesses(forwardOf(node, sock));
    ASSERT_EQ(tunnel.size(), 1u);
    TableItem* row = lostRow(node);
    std::string leftover = serverLeftover(host.home(), host.user());
    long from = logFileSize();
    {
        HiddenProcess hidden(tunnel[0]);
        ASSERT_TRUE(hidden.hidden());
        EXPECT_FALSE(clear(node, host.password()));
    }
    EXPECT_EQ(logLinesWith("[LOG_LEVEL_ERROR] 清理连接失败:the row's tunnel runs on", from), 1);
    ASSERT_TRUE(events.waitFor("ERROR 清理连接失败", 20s));
    EXPECT_EQ(events.linesWith("ERROR"), std::vector<std::string>{"ERROR 清理连接失败"});
    EXPECT_FALSE(exists(leftover)) << "the script did not run";
    EXPECT_EQ(stateOf(row), "未连接");
    EXPECT_TRUE(ConfigManager::kill_sshtunnel(host.user(), host.host(), node->getTransport()));
}

// The clean-up script never ran on the host, though the login worked and
// ssh ended well: the servers keep running, so the clear failed.
TEST_F(ClearConnect, AClearWhoseScriptNeverRanFails) {
    struct Case {
        const char* what;
        std::string startFile, loginShell;
    } cases[] = {
        {"a start file that exits", "exit 0\n", ""},
        {"a start file that talks and exits", "echo welcome\nexit 0\n", ""},
        {"a login shell that refuses commands", "", "/usr/sbin/nologin"},
    };
    const TestHost& host = testHost();
    ConnectNode* node = hostRecord(host, Login::Password);
    TableItem* row = lostRow(node);
    size_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        row->update_statbutton("DISCONNECTED");
        std::string leftover = serverLeftover(host.home(), host.user());
        StartFileLines startFile(c.startFile);
        LoginShell shell(c.loginShell);
        long from = logFileSize();
        EXPECT_FALSE(clear(node, host.password()));
        EXPECT_EQ(logLinesWith("清理连接成功", from), 0);
        EXPECT_EQ(logLinesWith("[LOG_LEVEL_ERROR] 清理连接失败:", from), 1);
        ++failures;
        EXPECT_TRUE(waitUntil([&] { return events.linesWith("ERROR 清理连接失败").size() == failures; }, 20s));
        EXPECT_TRUE(exists(leftover)) << "the script ran after all";
        EXPECT_EQ(stateOf(row), "未连接");
    }
}

// A start file leaves a job in the background that holds the session's
// output: the GUI thread waits no longer than 20 s.
TEST_F(ClearConnect, AClearHeldOpenByTheHostEndsWithin20Seconds) {
    const TestHost& host = testHost();
    const std::string heldPid = host.home() + "/held.pid";
    ConnectNode* node = hostRecord(host, Login::Password);
    TableItem* row = lostRow(node);
    bool cleared = true;
    long from = logFileSize();
    auto started = std::chrono::steady_clock::now();
    {
        StartFileLines startFile("(sleep 90 & echo $! >~/held.pid)\n");
        cleared = clear(node, host.password());
    }
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(cleared);
    // The log tells the bound; the clock only that the clear did not last as long as the job.
    EXPECT_EQ(logLinesWith("[LOG_LEVEL_ERROR] ssh ran past its deadline of 20 s and was ended", from), 1);
    EXPECT_LT(took, 60s);
    EXPECT_TRUE(events.waitFor("ERROR 清理连接失败", 20s));
    EXPECT_EQ(stateOf(row), "未连接");
    std::string pid = readFile(heldPid);
    EXPECT_FALSE(pid.empty()) << "the start file never ran";
    if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
    unlink(heldPid.c_str());
}
