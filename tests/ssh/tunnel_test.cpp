// The tunnel without its watcher: the command lines, the kill, the probing
// phases of run_tunnel, against the ssh test host and a TLS server on a unix socket.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "ConfigManager.h"
#include "HttpProbe.h"
#include "HttpsClient.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "RecordingProgram.h"
#include "ShellQuote.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "TlsTestServer.h"
#include "TunnelFixtures.h"

using namespace testsupport;
using namespace std::chrono_literals;

static auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new TestHostEnvironment);

namespace {

constexpr uid_t kNobody = 65534;

class Tunnel : public TunnelTest {
protected:

    std::string idOf(ConnectNode* node) { return node->getUser() + "@" + node->getHostname(); }
};

// The tunnel command this process logged for the record last.
std::string loggedCommand(long from, const std::string& user) {
    std::string command;
    std::istringstream in(readFileFrom(LOG_FILE_PATH, from));
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("channel cmd:setsid");
        // The destination, not any word that holds the name (a key path such as id_plain).
        if (at != std::string::npos && line.find("-- '" + user + "@") != std::string::npos) command = line.substr(at + 12);
    }
    return command;
}

int openDescriptors() {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
    return count;
}

// One connection to the local port carried to the server and back: a few
// bytes that are no TLS, and the server's close coming back, each in time.
bool roundTripWithin(int port, std::chrono::milliseconds limit) {
    int fd = connectLoopback(port);
    if (fd < 0) return false;
    bool closed = false;
    const char notTls[] = "no tls\r\n\r\n";
    if (write(fd, notTls, sizeof notTls - 1) == static_cast<ssize_t>(sizeof notTls - 1)) {
        pollfd wait{fd, POLLIN, 0};
        char buffer[256];
        while (poll(&wait, 1, static_cast<int>(limit.count())) == 1) {
            if (read(fd, buffer, sizeof buffer) <= 0) {
                closed = true;
                break;
            }
        }
    }
    close(fd);
    return closed;
}

}  // namespace

TEST_F(Tunnel, CommandLinesAreAsTabledWithEveryUserFieldQuoted) {
    std::string plainKey = dir.file("plain key's"), passKey = dir.file("pass (key)");
    shell("cp " + shellQuote(testHost().keyPlain()) + " " + shellQuote(plainKey) + " && cp " +
          shellQuote(testHost().keyPass()) + " " + shellQuote(passKey));
    const std::string sock = "/srv/it's $HOME (1).sock";
    struct Case {
        std::string user;
        bool passwordLogin;
        std::string key;
        bool zip;
        std::string otherParms;
        std::string options;  // what lies between "-q" and "-o ConnectTimeout=8"
        bool registered;      // a login that asks is known to have failed once ssh ends unasked
    } cases[] = {
        {"pw", true, "", false, "",
         " -o StrictHostKeyChecking=accept-new -o GSSAPIAuthentication=no"
         " -o PreferredAuthentications=password",
         false},
        {"pwzip", true, "", true, "-o  ServerAliveInterval=5\t-4",
         " -C '-o' 'ServerAliveInterval=5' '-4' -o StrictHostKeyChecking=accept-new -o GSSAPIAuthentication=no"
         " -o PreferredAuthentications=password",
         false},
        {"plain", false, plainKey, true, "-v",
         " -C '-v' -i '" + dir.path() +
             "/plain key'\\''s' -o BatchMode=yes -o StrictHostKeyChecking=accept-new"
             " -o GSSAPIAuthentication=no",
         true},
        // ssh in batch mode asks nobody for a passphrase: that key goes without it.
        {"pass", false, passKey, false, "",
         " -i '" + dir.path() + "/pass (key)' -o StrictHostKeyChecking=accept-new -o GSSAPIAuthentication=no",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        // Nothing listens on this ssh port: ssh ends at once and asks nobody.
        ConnectNode node(c.user, "127.0.0.1", 40000);
        node.setPort(closedPort());
        node.setRSAMethod(c.passwordLogin);
        node.setRSAPath(c.key);
        node.setZip(c.zip);
        node.setOtherparm(c.otherParms);
        long from = logFileSize();
        EXPECT_EQ(manager->create_sshtunnel(c.user, "127.0.0.1", sock.c_str(), &node, "secret"), c.registered);
        EXPECT_EQ(logLinesWith("send_passwd accept timeout", from), 0) << "waited for a hand-off nobody asked for";
        EXPECT_EQ(loggedCommand(from, c.user),
                  "setsid ssh -q" + c.options + " -o ConnectTimeout=8 -o ExitOnForwardFailure=yes -NL '127.0.0.1:40000:/srv/it'\\''s $HOME (1).sock' -p " +
                      std::to_string(node.getPort()) + " -- '" + c.user + "@127.0.0.1' 2>&1 &");
        EXPECT_EQ(manager->closefd(c.user + "@127.0.0.1"), c.registered);
    }
}

TEST_F(Tunnel, AnOverlongTunnelCommandIsRefused) {
    ConnectNode* node = hostRecord(testHost(), Login::PlainKey);
    node->setOtherparm("-o SetEnv=X=" + std::string(1000, 'x'));
    long from = logFileSize();
    EXPECT_FALSE(manager->create_sshtunnel(node->getUser(), node->getHostname(), "/s.sock", node, ""));
    EXPECT_EQ(logLinesWith("[LOG_LEVEL_ERROR] ssh tunnel command too long, not run: ", from), 1);
    EXPECT_FALSE(manager->closefd(idOf(node)));
    EXPECT_TRUE(tunnelProcesses(forwardOf(node, "/s.sock")).empty());
}

// The kill finds the row's tunnel by the destination and port it was started
// with, whoever ssh logs in as, and whatever socket it forwards to.
TEST_F(Tunnel, TheKillFindsTheTunnelByItsDestinationAndPort) {
    const TestHost& host = testHost();
    const std::string user = "developer", hostname = "build-server.corp.example.com";
    auto* node = new ConnectNode(user, hostname, closedPort());
    node->setPort(host.port());
    node->setRSAMethod(true);
    // ssh logs in as the test user at the test host, while the kill looks for these names.
    node->setOtherparm("-o User=" + host.user() + " -o HostName=" + host.host() +
                       " -o UserKnownHostsFile=" + dir.file("known_hosts"));
    std::string sock = dir.path() + "/.vireo-ide-server/data/" + std::string(40, 'c') + ".sock";
    ASSERT_TRUE(manager->create_sshtunnel(user, hostname, sock.c_str(), node, host.password().c_str()));
    EXPECT_TRUE(manager->closefd(idOf(node)));
    std::string forward = forwardOf(node, sock);
    ASSERT_TRUE(waitUntil([&] { return tunnelProcesses(forward).size() == 1; }, 30s));
    long from = logFileSize();
    EXPECT_TRUE(ConfigManager::kill_sshtunnel(user, hostname, node->getTransport()));
    EXPECT_GT(logLinesWith("kill channel:", from), 0);
    EXPECT_TRUE(tunnelProcesses(forward).empty());
}

// A tunnel the kill cannot read is not taken for ended while it holds the
// row's port; one that is not there at all is.
TEST_F(Tunnel, AKillReportsWhetherTheTunnelEnded) {
    ConnectNode* node = hostRecord(testHost(), Login::PlainKey);
    const std::string sock = dir.file("hidden.sock");
    TlsTestServer server(200, sock);
    ASSERT_TRUE(manager->create_sshtunnel(node->getUser(), node->getHostname(), sock.c_str(), node, ""));
    EXPECT_TRUE(manager->closefd(idOf(node)));
    ASSERT_TRUE(waitUntil([&] { return test_http_server("localhost", node->getTransport(), "version", true); }, 10s));
    std::vector<int> tunnel = tunnelProcesses(forwardOf(node, sock));
    ASSERT_EQ(tunnel.size(), 1u);
    {
        HiddenProcess hidden(tunnel[0]);
        ASSERT_TRUE(hidden.hidden());
        long from = logFileSize();
        EXPECT_FALSE(ConfigManager::kill_sshtunnel(node->getUser(), node->getHostname(), node->getTransport()));
        EXPECT_EQ(logLinesWith("[LOG_LEVEL_ERROR] kill channel failed id:" + idOf(node), from), 1);
    }
    EXPECT_TRUE(processRuns(tunnel[0]));
    EXPECT_TRUE(ConfigManager::kill_sshtunnel(node->getUser(), node->getHostname(), node->getTransport()));
    EXPECT_FALSE(processRuns(tunnel[0]));
    long from = logFileSize();
    EXPECT_TRUE(ConfigManager::kill_sshtunnel(node->getUser(), node->getHostname(), node->getTransport()));
    EXPECT_EQ(logLinesWith("kill channel failed", from), 0);
}

// A login that would ask, to a port nothing listens on: ssh ends before it
// asks, and no tunnel is registered or probed through.
TEST_F(Tunnel, AnSshThatEndedBeforeItsLoginIsNoTunnel) {
    for (Login login : {Login::Password, Login::PassphraseKey}) {
        ConnectNode* node = hostRecord(testHost(), login);
        node->setPort(closedPort());
        long from = logFileSize();
        EXPECT_FALSE(manager->create_sshtunnel(node->getUser(), node->getHostname(), "/s.sock", node,
                                               typedSecret(testHost(), login).c_str()));
        EXPECT_EQ(logLinesWith("send_passwd accept timeout", from), 0) << "waited for a hand-off after ssh ended";
        EXPECT_FALSE(manager->closefd(idOf(node)));
    }
    CommandCalls probes("wget");
    ConnectNode* node = hostRecord(testHost(), Login::Password);
    node->setPort(closedPort());
    EventRecorder events;
    TestHttpResult result;
    {
        ReadLock lock(node);
        result = manager->run_tunnel(node->getUser(), node->getHostname(), node, "/s.sock", true,
                                     testHost().password().c_str());
    }
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.message, "create sshtunnel fiiled");
    EXPECT_EQ(probes.probes(node->getTransport()), 4);
    EXPECT_TRUE(events.lines().empty());
}

// A host that asks for no password within the hand-off's wait (here the link
// stalls right after ssh started: its proxy passes no byte): the tunnel is
// given up, and its ssh and the proxy it started are ended by then.
TEST_F(Tunnel, ATunnelWhoseHandOffTimesOutIsEndedWithWhatItStarted) {
    const std::string proxy = dir.file("stall");
    writeFile(proxy, "#!/bin/sh\necho $$ >\"$0.pid\"\nexec sleep 120\n", 0755);
    ConnectNode* node = hostRecord(testHost(), Login::Password);
    // The extra option comes first and holds: ssh waits on for the banner.
    node->setOtherparm("-oProxyCommand=" + proxy + " -oConnectTimeout=60");
    const std::string sock = dir.file("stalled.sock");
    EXPECT_FALSE(manager->create_sshtunnel(node->getUser(), node->getHostname(), sock.c_str(), node,
                                           testHost().password().c_str()));
    EXPECT_TRUE(tunnelProcesses(forwardOf(node, sock)).empty()) << "the given-up tunnel runs on";
    const std::string proxyPid = readFile(proxy + ".pid");
    ASSERT_FALSE(proxyPid.empty()) << "the proxy never ran";
    EXPECT_FALSE(processRuns(std::stoi(proxyPid))) << "what the tunnel started runs on";
    EXPECT_FALSE(manager->closefd(idOf(node)));
}

// A key that needs no passphrase has no hand-off to tell that ssh ended
// unasked: the attempt sees it at the next probe.
TEST_F(Tunnel, APlainKeyTunnelWhoseSshEndedFailsAtTheNextProbe) {
    CommandCalls probes("wget");
    ConnectNode* node = hostRecord(testHost(), Login::PlainKey);
    node->setPort(closedPort());
    EventRecorder events;
    long from = logFileSize();
    TestHttpResult result;
    {
        ReadLock lock(node);
        result = manager->run_tunnel(node->getUser(), node->getHostname(), node, "/s.sock", true, "");
    }
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.message, "create sshtunnel fiiled");
    EXPECT_LE(probes.probes(node->getTransport()), 4 + 2);
    EXPECT_EQ(logLinesWith("[LOG_LEVEL_ERROR] ssh tunnel ended before it answered id:" + idOf(node), from), 1);
    EXPECT_FALSE(manager->closefd(idOf(node)));
    EXPECT_EQ(node->getPeerSock(), "");
    EXPECT_TRUE(events.lines().empty());
}

// Extra options that make ssh print before it asks (here "-v") must not end
// the wait for the askpass program.
TEST_F(Tunnel, LoginsThatAskGetTheirSecretWhateverSshPrintsFirst) {
    for (Login login : {Login::Password, Login::PassphraseKey}) {
        ConnectNode* node = hostRecord(testHost(), login);
        node->setOtherparm("-v");
        std::string sock = dir.file("verbose-" + std::to_string(static_cast<int>(login)) + ".sock");
        TlsTestServer server(200, sock);
        ASSERT_TRUE(manager->create_sshtunnel(node->getUser(), node->getHostname(), sock.c_str(), node,
                                              typedSecret(testHost(), login).c_str()));
        EXPECT_TRUE(waitUntil([&] { return test_http_server("localhost", node->getTransport(), "version", true); },
                              10s));
        EXPECT_FALSE(server.requests().empty());
        EXPECT_TRUE(manager->closefd(idOf(node)));
        EXPECT_TRUE(ConfigManager::kill_sshtunnel(node->getUser(), node->getHostname(), node->getTransport()));
        EXPECT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(node, sock)).empty(); }, 30s));
    }
}

// Nobody reads a registered tunnel's stream: what a talkative ssh prints
// later (a few lines per forwarded connection) must not fill the pipe and stall it.
TEST_F(Tunnel, ATalkativeTunnelForwardsOnceItsPipeWouldBeFull) {
    ConnectNode* node = hostRecord(testHost(), Login::PlainKey);
    node->setOtherparm("-vvv");
    std::string sock = dir.file("talkative.sock");
    TlsTestServer server(200, sock);
    ASSERT_TRUE(manager->create_sshtunnel(node->getUser(), node->getHostname(), sock.c_str(), node, ""));
    ASSERT_TRUE(waitUntil([&] { return test_http_server("localhost", node->getTransport(), "version", true); }, 30s));
    // Each connection makes ssh write its channel's debug lines: far more than a pipe holds.
    int carried = 0;
    while (carried < 600 && roundTripWithin(node->getTransport(), 2s)) ++carried;
    EXPECT_EQ(carried, 600) << "the tunnel stopped forwarding";
    EXPECT_TRUE(manager->closefd(idOf(node)));
    EXPECT_TRUE(ConfigManager::kill_sshtunnel(node->getUser(), node->getHostname(), node->getTransport()));
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(node, sock)).empty(); }, 30s));
}

// A new tunnel is made once the registered one stopped answering: the new
// one is the connection's tunnel from then on, so that its watcher owns it,
// and the older one's ssh is ended by its own pid, not by the row's kill.
TEST_F(Tunnel, ASecondTunnelForARegisteredRowIdEndsTheFirstOne) {
    ConnectNode* first = hostRecord(testHost(), Login::PlainKey);
    ConnectNode* second = hostRecord(testHost(), Login::PlainKey);
    std::string id = idOf(first), firstSock = dir.file("first.sock"), secondSock = dir.file("second.sock");
    int before = openDescriptors();
    ASSERT_TRUE(manager->create_sshtunnel(first->getUser(), first->getHostname(), firstSock.c_str(), first, ""));
    ASSERT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(first, firstSock)).size() == 1; }, 30s));
    long from = logFileSize();
    ASSERT_TRUE(manager->create_sshtunnel(second->getUser(), second->getHostname(), secondSock.c_str(), second, ""));
    EXPECT_EQ(logLinesWith("ssh tunnel replaces the registered one id:" + id, from), 1);
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(first, firstSock)).empty(); }, 30s))
        << "the replaced tunnel's ssh runs on";
    EXPECT_EQ(logLinesWith("kill channel:", from), 0);
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(second, secondSock)).size() == 1; }, 30s));
    // The second stream and the copy it is drained through; the first's are gone with its ssh.
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() == before + 2; }, 30s));
    EXPECT_TRUE(manager->closefd(id));
    EXPECT_FALSE(manager->closefd(id));
    ConfigManager::kill_sshtunnel(second->getUser(), second->getHostname(), second->getTransport());
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(second, secondSock)).empty(); }, 30s));
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() == before; }, 30s));
}

// The registered tunnel's ssh still listens on the row's port while it
// leads nowhere: an open again ends it, its new tunnel listens there and
// answers, and the older one's watcher lets it go without a question.
TEST_F(Tunnel, AnOpenAgainReplacesARegisteredTunnelThatStoppedAnswering) {
    ConnectNode* node = hostRecord(testHost(), Login::PlainKey);
    std::string id = idOf(node), oldSock = dir.file("old.sock"), newSock = dir.file("new.sock");
    auto open = [&](const std::string& sock) {
        ReadLock lock(node);
        return manager->run_tunnel(node->getUser(), node->getHostname(), node, sock.c_str(), true, "");
    };
    {
        TlsTestServer gone(200, oldSock);
        ASSERT_TRUE(open(oldSock).status);
    }
    std::vector<int> older = tunnelProcesses(forwardOf(node, oldSock));
    ASSERT_EQ(older.size(), 1u);
    TlsTestServer server(200, newSock);
    EventRecorder events;
    long from = logFileSize();
    TestHttpResult result = open(newSock);
    EXPECT_TRUE(result.status) << result.message;
    EXPECT_FALSE(processRuns(older[0]));
    EXPECT_EQ(tunnelProcesses(forwardOf(node, newSock)).size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return logLinesWith("tunnel watch released id:" + id + " sock:" + oldSock, from) == 1; },
                          15s));
    EXPECT_TRUE(events.linesWith("CHANNELCLEAR").empty());
    EXPECT_TRUE(manager->closefd(id));
    ConfigManager::kill_sshtunnel(node->getUser(), node->getHostname(), node->getTransport());
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(node, newSock)).empty(); }, 30s));
}

// Beside the row's tunnel: the user's own programs that only mention it (a
// look at the log for its command line, a shell under the tunnel's command
// line) and another user's program run from a file named ssh with the
// tunnel's words. The kill ends the tunnel and leaves them all running.
TEST_F(Tunnel, TheKillTakesOnlyTheRowsSshAmongThePrograms) {
    ConnectNode* node = hostRecord(testHost(), Login::PlainKey);
    const std::string sock = dir.file("row.sock"), user = node->getUser(), host = node->getHostname();
    long from = logFileSize();
    ASSERT_TRUE(manager->create_sshtunnel(user, host, sock.c_str(), node, ""));
    EXPECT_TRUE(manager->closefd(idOf(node)));
    std::vector<int> tunnel;
    ASSERT_TRUE(waitUntil([&] { return (tunnel = tunnelProcesses(forwardOf(node, sock))).size() == 1; }, 10s));
    const std::string logged = loggedCommand(from, user);
    ASSERT_FALSE(logged.empty());
    const std::string words = readFile("/proc/" + std::to_string(tunnel[0]) + "/cmdline");
    const std::string ssh = sshNamedShell(dir);
    std::vector<pid_t> bystanders;
    auto argumentsOf = [](pid_t pid) { return readFile("/proc/" + std::to_string(pid) + "/cmdline"); };
    auto start = [&](uid_t uid, const std::string& program, std::vector<std::string> argv) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            setpgid(0, 0);
            if (uid != geteuid() && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
            std::vector<char*> pointers;
            for (std::string& word : argv) pointers.push_back(word.data());
            pointers.push_back(nullptr);
            execv(program.c_str(), pointers.data());
            _exit(127);
        }
        bystanders.push_back(pid);
    };
    start(geteuid(), "/bin/bash",
          {"bash", "-c", "tail -f " + shellQuote(LOG_FILE_PATH) + " | grep -F " + shellQuote(logged)});
    std::vector<std::string> tunnelWords;
    for (size_t at = 0; at < words.size(); at = words.find('\0', at) + 1) tunnelWords.push_back(words.c_str() + at);
    std::vector<std::string> lookalike = {"ssh", "-c", "sleep 60", "ssh"};
    lookalike.insert(lookalike.end(), tunnelWords.begin() + 1, tunnelWords.end());
    start(geteuid(), "/bin/sh", lookalike);
    start(kNobody, ssh, lookalike);
    for (pid_t pid : bystanders)
        ASSERT_TRUE(waitUntil([&] { return argumentsOf(pid).find("-c") != std::string::npos; }, 5s));
    EXPECT_TRUE(ConfigManager::kill_sshtunnel(user, host, node->getTransport()));
    EXPECT_FALSE(processRuns(tunnel[0])) << "the tunnel survived";
    for (pid_t pid : bystanders) {
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "a bystander was killed: " << argumentsOf(pid);
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// ssh waits for its proxy's banner until the connect time-out (the extra
// option comes first and holds): far longer than a kill takes to end it, so
// the processes a kill took tell themselves. Victim and bystander forward the
// same port, so only the names tell them apart, each taken literally.
TEST_F(Tunnel, TheKillMatchesItsValuesLiterally) {
    std::string proxy = dir.file("hang");
    writeFile(proxy, "#!/bin/sh\n: >\"$0.$PPID\"\nexec sleep 60\n", 0755);
    struct Value {
        std::string user, host;
    };
    struct Case {
        Value victim, bystander;
    } cases[] = {
        {{"a.b", "h"}, {"aXb", "h"}},
        {{"u*v", "h"}, {"uuv", "h"}},
        {{"u", "h.st"}, {"u", "hXst"}},
        {{"u", "h"}, {"u", "h.example"}},
        {{"u", "h"}, {"xu", "h"}},
        {{"grep", "h"}, {"grap", "h"}},
        {{"u", "grep.example"}, {"u", "grepXexample"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.victim.user + "@" + c.victim.host);
        const int port = closedPort();
        const std::string sock = dir.file("s.sock");
        std::vector<ConnectNode*> tunnels;
        for (const Value* value : {&c.victim, &c.bystander}) {
            auto* node = new ConnectNode(value->user, value->host, port);
            node->setRSAMethod(false);
            node->setRSAPath(testHost().keyPlain());
            node->setOtherparm("-oProxyCommand=" + proxy + " -oConnectTimeout=60");
            ASSERT_TRUE(manager->create_sshtunnel(value->user, value->host, sock.c_str(), node, ""));
            manager->closefd(value->user + "@" + value->host);
            tunnels.push_back(node);
        }
        auto processes = [&](size_t n) {
            std::vector<int> pids;
            for (int pid : tunnelProcesses(forwardOf(tunnels[n], sock))) {
                std::string words = readFile("/proc/" + std::to_string(pid) + "/cmdline");
                // The last word, whole.
                std::string last = '\0' + tunnels[n]->getUser() + "@" + tunnels[n]->getHostname() + '\0';
                if (words.size() >= last.size() && words.compare(words.size() - last.size(), last.size(), last) == 0)
                    pids.push_back(pid);
            }
            return pids;
        };
        // Once its proxy runs, an ssh forks no more copies of itself.
        auto proxied = [&](size_t n) {
            std::vector<int> pids = processes(n);
            return pids.size() == 1 && access((proxy + "." + std::to_string(pids[0])).c_str(), F_OK) == 0;
        };
        ASSERT_TRUE(waitUntil([&] { return proxied(0) && proxied(1); }, 30s));
        std::vector<int> bystander = processes(1);
        EXPECT_TRUE(ConfigManager::kill_sshtunnel(c.victim.user, c.victim.host, port));
        EXPECT_TRUE(processes(0).empty());
        EXPECT_EQ(processes(1), bystander);
        ConfigManager::kill_sshtunnel(c.bystander.user, c.bystander.host, port);
        EXPECT_TRUE(processes(1).empty());
    }
}

TEST_F(Tunnel, APortThatAlreadyAnswersCostsOneProbe) {
    CommandCalls probes("wget");
    TlsTestServer server(200);
    ConnectNode* node = hostRecord(testHost(), Login::Password);
    node->setTransport(server.port());
    std::string sock = dir.file("unused.sock");
    long from = logFileSize();
    EventRecorder events;
    TestHttpResult result;
    {
        ReadLock lock(node);
        result = manager->run_tunnel(node->getUser(), node->getHostname(), node, sock.c_str(), true,
                                     testHost().password().c_str());
    }
    EXPECT_TRUE(result.status);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(probes.probes(server.port()), 1);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /version HTTP/1.1"});
    EXPECT_EQ(logLinesWith("test http server success:" + node->getUser() + node->getHostname(), from), 1);
    EXPECT_FALSE(manager->closefd(idOf(node)));
    EXPECT_TRUE(tunnelProcesses(forwardOf(node, sock)).empty());
    EXPECT_EQ(node->getPeerSock(), "");
    EXPECT_EQ(logLinesWith("thread peersock active check id:" + sock, from), 0);
    EXPECT_TRUE(events.lines().empty());
}

TEST_F(Tunnel, ATunnelWhoseServerNeverAnswersIsGivenUpAfterNineProbes) {
    CommandCalls probes("wget");
    std::string sock = dir.file("server.sock");
    TlsTestServer server(404, sock);
    ConnectNode* node = hostRecord(testHost(), Login::Password);
    std::string id = idOf(node), host = node->getHostname();
    long from = logFileSize();
    EventRecorder events;
    TestHttpResult result;
    {
        ReadLock lock(node);
        result = manager->run_tunnel(node->getUser(), host, node, sock.c_str(), true, testHost().password().c_str());
    }
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.message, "channel create error");
    // Four before the tunnel, nine through it; those that found the forward up reached the server.
    EXPECT_EQ(probes.probes(node->getTransport()), 4 + 9);
    EXPECT_GE(server.requests().size(), 5u);
    ASSERT_TRUE(events.waitFor("UPDATESTAT DISCONNECTED " + id, 20s));
    std::vector<EventRecorder::Line> lines = events.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "ERROR " + host + "隧道创建异常，清理残留进程");
    EXPECT_EQ(lines[1].text, "UPDATESTAT DISCONNECTED " + id);
    // The entry went before the error line, the kill before the state line.
    long removed = logOffsetOf("close fd  id end", logOffsetOf("close fd  id:" + id, from));
    long logged = logOffsetOf("[LOG_LEVEL_ERROR] " + host + "隧道创建异常，清理残留进程", from);
    long killed = logOffsetOf("kill channel:", logged);
    EXPECT_GT(removed, from);
    EXPECT_LT(removed, lines[0].logSize);
    EXPECT_LT(removed, logged);
    EXPECT_GT(killed, logged);
    EXPECT_LT(killed, lines[1].logSize);
    // A killed ssh takes a moment to leave the process list on a loaded machine.
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(node, sock)).empty(); }, 30s));
    EXPECT_FALSE(manager->closefd(id));
    EXPECT_EQ(node->getPeerSock(), "");
    EXPECT_EQ(logLinesWith("thread peersock active check id:" + sock, from), 0);
}

TEST_F(Tunnel, AnUnreadableWorkingDirectoryStartsNoTunnel) {
    CommandCalls ssh("ssh");
    CommandCalls probes("wget");
    ConnectNode* node = hostRecord(testHost(), Login::PlainKey);
    std::string gone = dir.file("gone");
    mkdir(gone.c_str(), 0755);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    rmdir(gone.c_str());
    long from = logFileSize();
    EventRecorder events;
    TestHttpResult result;
    {
        ReadLock lock(node);
        result = manager->run_tunnel(node->getUser(), node->getHostname(), node, "/s.sock", true, "");
    }
    ASSERT_EQ(chdir(RUN_DIR), 0);
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.message, "create sshtunnel fiiled");
    // The four probes before the tunnel, and not the nine after a tunnel start.
    EXPECT_EQ(probes.probes(node->getTransport()), 4);
    EXPECT_GE(logLinesWith("[LOG_LEVEL_ERROR] getcwd() error:", from), 1);
    EXPECT_GE(logLinesWith("[LOG_LEVEL_ERROR] create sshtunnel failed", from), 1);
    EXPECT_TRUE(ssh.callsWith("").empty());
    EXPECT_FALSE(manager->closefd(idOf(node)));
    EXPECT_TRUE(events.lines().empty());
}

// Another user's server on the row's port, with a certificate of its own: the
// tunnel's ssh cannot listen there and ends by itself, the probes ask that
// server nothing, and the open fails instead of sending the browser to it.
TEST_F(Tunnel, AForeignServerOnTheLocalPortEndsTheTunnelAndIsAskedNothing) {
    std::string sock = dir.file("own.sock");
    TlsTestServer own(200, sock);
    ConnectNode* node = hostRecord(testHost(), Login::Password);
    TlsTestServer foreign(200, ServerCertificate::Foreign, node->getTransport());
    const std::string password = testHost().password();

    ASSERT_TRUE(manager->create_sshtunnel(node->getUser(), node->getHostname(), sock.c_str(), node, password.c_str()));
    // Found by its socket, whatever its forward says.
    EXPECT_TRUE(waitUntil([&] { return shell("pgrep -f -- " + shellQuote("[N]L .*" + sock)).empty(); }, 30s))
        << "the tunnel's ssh runs on without its forward";
    EXPECT_TRUE(manager->closefd(idOf(node)));

    TestHttpResult result;
    {
        ReadLock lock(node);
        result = manager->run_tunnel(node->getUser(), node->getHostname(), node, sock.c_str(), true,
                                     password.c_str());
    }
    EXPECT_FALSE(result.status);
    EXPECT_EQ(foreign.requests(), std::vector<std::string>{});
    EXPECT_EQ(own.requests(), std::vector<std::string>{});
    EXPECT_TRUE(tunnelProcesses(forwardOf(node, sock)).empty());
}

// The row's tunnel ended, and another user took its port with the client's
// own certificate and key (as the owner of a host the client started a
// server on has them): the open does not take her port for its tunnel, its
// new tunnel's ssh cannot listen there, and she never sees the token.
TEST_F(Tunnel, AnotherUserOnAnEndedTunnelsPortGetsNoToken) {
    const std::string token = "0wner-t0ken", hashkey = "endedtunnel";
    const TestHost& host = testHost();
    ConnectNode* node = hostRecord(host, Login::Password);
    RecordingProgram browser("browser", kLoadsPageHeadless);
    node->setBrowserMethod(false);
    node->setBrowserPath(browser.path());
    const std::string sock = ConfigManager::serverSocketPath(host.user(), hashkey);
    std::filesystem::create_directories(sock.substr(0, sock.rfind('/')));
    TlsTestServer own(200, sock);
    ASSERT_TRUE(manager->create_sshtunnel(node->getUser(), node->getHostname(), sock.c_str(), node,
                                          host.password().c_str()));
    ASSERT_TRUE(waitUntil([&] { return test_http_server("localhost", node->getTransport(), "version", true); }, 30s));
    EXPECT_TRUE(manager->closefd(idOf(node)));
    ASSERT_TRUE(ConfigManager::kill_sshtunnel(node->getUser(), node->getHostname(), node->getTransport()));
    ASSERT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(node, sock)).empty(); }, 30s));

    TlsTestServer hers(200, kNobody, node->getTransport());
    EventRecorder events;
    {
        ReadLock lock(node);
        manager->Server_Stat_Handle(node->getUser(), node->getHostname(), node, token, STAT_RUNNING, hashkey,
                                    host.password().c_str(), "", "");
    }
    // A browser the open did start gets its page load, so that what it sent her counts.
    if (browser.waitForCalls(1, 2000)) browser.loadedPages(1);
    for (const std::string& request : hers.requests()) EXPECT_EQ(request.find("tkn="), std::string::npos) << request;
    EXPECT_EQ(hers.requests(), std::vector<std::string>{});
    EXPECT_TRUE(browser.calls().empty());
    EXPECT_EQ(events.linesWith("UPDATESTAT "),
              std::vector<std::string>{"UPDATESTAT UNCONNECTED " + idOf(node)});
    EXPECT_EQ(events.linesWith("ERROR "), std::vector<std::string>{"ERROR " + node->getHostname() + "隧道创建失败"});
    EXPECT_TRUE(tunnelProcesses(forwardOf(node, sock)).empty());
}
