// Whole connection attempts, on the local connection and on the ssh test
// host: probe, version decision, install or deploy, start, tunnel, browser.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>

#include "RecordingProgram.h"
#include "CommandRunner.h"
#include "ConfigManager.h"
#include "HttpsClient.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "MemoryScan.h"
#include "PrivateTmpChild.h"
#include "SecretWipe.h"
#include "ShellQuote.h"
#include "TestHost.h"
#include "TunnelFixtures.h"
#include "TlsTestServer.h"

using testsupport::RecordingProgram;
using testsupport::EventPipes;
using testsupport::LogTail;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::testHost;
using testsupport::forwardOf;
using testsupport::writeFile;

using Events = std::vector<std::string>;

namespace {

const std::string packageName = SERVER_PACKAGE_NAME;
// The package's own name in /tmp, where copies once went: every user may create it.
const std::string packageAtTmpName = "/tmp/" + packageName;
const std::string localUser = "tester";
const std::string localId = localUser + "@127.0.0.1";

std::string run(const std::string& command) { return executeCommand(command.c_str()).output; }

// HOME, USER and PATH are set once, before any thread runs: the attempts'
// commands read them, and tunnel watchers outlive single tests.
class AttemptEnvironment : public testing::Environment {
public:
    void SetUp() override {
        home = std::make_unique<testsupport::ManagerHome>(localUser);
        ASSERT_TRUE(home->manager()->initconfig());
        logLevel = 1;
        makeStandIns();
        setenv("PATH", (stubs->path() + ":" + std::getenv("PATH")).c_str(), 1);
        giveTestUserTheStandIns();
        answering = std::make_unique<testsupport::TlsTestServer>(200);
    }
    void TearDown() override {
        // Before the program's exit takes OpenSSL down under its serving thread.
        answering.reset();
        run("HOME=" + shellQuote(home->home()) + " ./scripts/clear_connect_server.sh");
    }

    // Where the records of ended tests point their watchers (see keepWatcherContent).
    static std::unique_ptr<testsupport::TlsTestServer> answering;

    // Stand-ins for the package manager (and for uname, when a test names an
    // architecture), shared by root's local runs and the test user's ssh sessions.
    void makeStandIns() {
        stubs = std::make_unique<TempDir>();
        const std::string dir = stubs->path();
        chmod(dir.c_str(), 0755);
        std::string root = dir + "/pkgroot/usr/lib/vireo-ide-server";
        ASSERT_EQ(run("mkdir -p " + shellQuote(root) + " && tar -xzf " + shellQuote(SERVER_PACKAGE) + " -C " +
                      shellQuote(root) + " && chmod -R a+rX " + shellQuote(dir + "/pkgroot") + " && echo ok"),
                  "ok\n");
        writeFile(dir + "/apt-get.calls", "", 0666);
        chmod((dir + "/apt-get.calls").c_str(), 0666);
        writeFile(dir + "/apt-cache",
                  "#!/bin/sh\n[ \"$1 $2\" = 'policy vireo-ide-server' ] && cat " + shellQuote(dir + "/policy") +
                      " 2>/dev/null\nexit 0\n",
                  0755);
        writeFile(dir + "/apt-get", "#!/bin/sh\necho \"$(id -un) $*\" >> " + shellQuote(dir + "/apt-get.calls") + "\n",
                  0755);
        writeFile(dir + "/dpkg-query",
                  "#!/bin/sh\n[ \"$1 $2\" = '-L vireo-ide-server' ] || exit 1\nprintf '%s\\n' " + shellQuote(root) +
                      " " + shellQuote(root + "/bin/vireo-ide-server") + " " + shellQuote(root + "/VERSION") + "\n",
                  0755);
        writeFile(dir + "/sudo", "#!/bin/sh\n[ \"$1\" = -n ] || exit 1\nshift\nexec \"$@\"\n", 0755);
        writeFile(dir + "/uname",
                  "#!/bin/sh\n[ \"$1\" = -m ] && [ -r " + shellQuote(dir + "/arch") + " ] && exec cat " +
                      shellQuote(dir + "/arch") + "\nexec /usr/bin/uname \"$@\"\n",
                  0755);
    }

    // sshd starts the remote command through the user's bash, which reads
    // ~/.bashrc first; `bash -s` inherits the PATH set there.
    void giveTestUserTheStandIns() {
        std::string bashrc = testHost().home() + "/.bashrc";
        writeFile(bashrc, "export PATH=" + shellQuote(stubs->path()) + ":\"$PATH\"\n" + readFile(bashrc));
        ASSERT_EQ(run("chown " + shellQuote(testHost().user() + ":") + " " + shellQuote(bashrc) + " && echo ok"),
                  "ok\n");
    }

    static std::unique_ptr<testsupport::ManagerHome> home;
    static std::unique_ptr<TempDir> stubs;
};

std::unique_ptr<testsupport::ManagerHome> AttemptEnvironment::home;
std::unique_ptr<TempDir> AttemptEnvironment::stubs;
std::unique_ptr<testsupport::TlsTestServer> AttemptEnvironment::answering;

// The host first: the stand-ins go into its user's home. It listens on ::1 as well.
auto* const hostEnvironment = testing::AddGlobalTestEnvironment(
    new testsupport::TestHostEnvironment(testsupport::TestHost::Listen::IPv4AndIPv6));
auto* const attemptEnvironment = testing::AddGlobalTestEnvironment(new AttemptEnvironment);

std::string stub(const std::string& name) { return AttemptEnvironment::stubs->file(name); }

// A package directory in the working directory, named by a relative path
// that ssh or scp could take for something else. Runs side by side share the
// working directory, each in a pid namespace of its own, so the name is
// drawn, not taken from the pid.
class WorkingPackageDirectory {
public:
    explicit WorkingPackageDirectory(const std::string& prefix) : name_(prefix + "XXXXXX") {
        if (mkdtemp(name_.data()) == nullptr) throw std::runtime_error("mkdtemp " + name_ + " failed");
        chmod(name_.c_str(), 0755);
        run("cp -- " + shellQuote(SERVER_PACKAGE) + " " + shellQuote(name_));
    }
    ~WorkingPackageDirectory() { run("rm -rf -- " + shellQuote(name_)); }
    WorkingPackageDirectory(const WorkingPackageDirectory&) = delete;
    WorkingPackageDirectory& operator=(const WorkingPackageDirectory&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Records are never destroyed: a tunnel watcher may read one after its test.
ConnectNode* keep(ConnectNode* node) {
    static auto* records = new std::vector<std::unique_ptr<ConnectNode>>;
    records->emplace_back(node);
    return node;
}

}  // namespace

class ConnectAttempt : public ::testing::Test {
protected:
    void SetUp() override {
        // What an earlier test's watcher sent is not this test's.
        pipes.events();
        pipes.choices();
        clearLocal();
        clearRemote();
        unlink(stub("policy").c_str());
        unlink(stub("arch").c_str());
        writeFile(stub("apt-get.calls"), "", 0666);
        chmod(packages.path().c_str(), 0755);
        ASSERT_EQ(run("cp " + shellQuote(SERVER_PACKAGE) + " " + shellQuote(packages.path()) + " && echo ok"), "ok\n");
    }

    void TearDown() override {
        if (remoteNode != nullptr) letGo(remoteNode);
        clearLocal();
        clearRemote();
        std::string log = readFile(LOG_FILE_PATH);
        for (const std::string& token : tokens) EXPECT_EQ(log.find(token), std::string::npos) << "token in the log";
        EXPECT_EQ(log.find(testHost().password()), std::string::npos) << "password in the log";
    }

    static ConfigManager* manager() { return ConfigManager::getInstance(false); }

    // Ends the record's tunnels: the one this process registered and any other to its socket.
    static void endTunnels(ConnectNode* node) {
        manager()->closefd(node->getUser() + "@" + node->getHostname());
        ConfigManager::kill_sshtunnel(node->getUser(), node->getHostname(), node->getTransport());
    }

    // The same, and its watcher is kept content.
    static void letGo(ConnectNode* node) {
        endTunnels(node);
        keepWatcherContent(node);
    }

    // A tunnel's watcher outlives its test. Given up, it would close and kill
    // the tunnel of a later test, which has the same row id and socket path:
    // its record now points at a server that always answers, so it never does.
    static void keepWatcherContent(ConnectNode* node) {
        pthread_rwlock_wrlock(&node->lock);
        node->setTransport(AttemptEnvironment::answering->port());
        pthread_rwlock_unlock(&node->lock);
    }
    // The row id of the remote record of this test.
    std::string remoteId() const {
        return remoteNode != nullptr ? remoteNode->getUser() + "@" + remoteNode->getHostname() : testHost().target();
    }

    void clearLocal() {
        std::string home = AttemptEnvironment::home->home();
        run("HOME=" + shellQuote(home) + " ./scripts/clear_connect_server.sh; rm -rf " +
            shellQuote(home + "/.vireo-ide-server"));
    }

    // The clear script, run on the host as its user: the server stops, the installation stays.
    // Returns once no process of the user runs the server program any more.
    bool stopRemoteServer() {
        run("runuser -u " + shellQuote(testHost().user()) + " -- env HOME=" + shellQuote(testHost().home()) +
            " bash -s < ./scripts/clear_connect_server.sh");
        std::string server = testHost().home() + "/.vireo-ide-server/bin/vireo-ide-server";
        std::string lookup = "pgrep -u " + shellQuote(testHost().user()) + " -f -- " + shellQuote("^" + server);
        return testsupport::waitUntil([&] { return run(lookup).empty(); }, std::chrono::seconds(30));
    }

    void clearRemote() {
        EXPECT_TRUE(stopRemoteServer()) << "the server still runs after its clear";
        run("rm -rf " + shellQuote(testHost().home() + "/.vireo-ide-server"));
    }

    ConnectNode* localRecord(const std::string& method, const std::string& packageDir) {
        auto* node = keep(new ConnectNode(localUser, "127.0.0.1", testsupport::closedPort()));
        configure(node, method, packageDir);
        return node;
    }

    ConnectNode* remoteRecord(const std::string& method, const std::string& host = testHost().host()) {
        return recordOn(testHost(), method, host);
    }

    ConnectNode* recordOn(const testsupport::TestHost& on, const std::string& method, const std::string& host) {
        remoteNode = keep(new ConnectNode(on.user(), host, testsupport::closedPort()));
        remoteNode->setPort(on.port());
        remoteNode->setRSAMethod(true);
        configure(remoteNode, method, packages.path());
        return remoteNode;
    }

    void configure(ConnectNode* node, const std::string& method, const std::string& packageDir) {
        node->setInstallMethod(method);
        node->setDownloadPath(packageDir);
        node->setBrowserMethod(false);
        node->setBrowserPath(browser.path());
    }

    // As the row's worker runs it: under the record's reader lock.
    Events open(ConnectNode* node, const std::string& password = "") {
        pthread_rwlock_rdlock(&node->lock);
        manager()->Open_Connect_Option(node, password);
        pthread_rwlock_unlock(&node->lock);
        return pipes.events();
    }

    // What a first open of the remote record to host says when all goes well.
    Events deployedThroughATunnel(const std::string& host) const {
        return {"INFO 开始部署环境", "UPDATESTAT SUCCESS " + remoteId(), "SUCCESS " + host + "隧道连接成功",
                "SUCCESS " + host + "打开浏览器"};
    }

    static std::string sessionOf(ConnectNode* node) {
        return ConfigManager::createHash(localUser + ConfigManager::getHostUUID() + node->getUser() +
                                         node->getHostname());
    }

    // The token of the page the browser was opened on, after checking the
    // whole call: the token on no process's command line, the page owner-only
    // and gone once the browser has read it.
    std::string browserToken(size_t call, int port) {
        EXPECT_TRUE(browser.waitForCalls(call + 1));
        auto calls = browser.calls();
        if (calls.size() <= call) return "";
        const std::vector<std::string>& words = calls[call];
        std::string profile = "--user-data-dir=" + AttemptEnvironment::home->home() + "/.config/browser-web-client";
        EXPECT_EQ(words.size(), 4u);
        EXPECT_EQ(words.front(), profile);
        const std::string page = "--app=file://" + AttemptEnvironment::home->configDir() + "open-";
        EXPECT_EQ(words.back().rfind(page, 0), 0u) << words.back();
        EXPECT_EQ(browser.openedPages().at(call).mode, 0600);
        std::string token = pageToken(call, port);
        if (!token.empty()) {
            EXPECT_EQ(testsupport::shell("ps -eo args").find(token), std::string::npos);
        }
        const std::string path = words.back().substr(13);
        EXPECT_TRUE(testsupport::waitUntil([&] { return access(path.c_str(), F_OK) != 0; }, std::chrono::seconds(30)))
            << path;
        tokens.push_back(token);
        return token;
    }

    // The token on the page of a browser call, whoever made it, for the address 127.0.0.1:port.
    std::string pageToken(size_t call, int port) {
        EXPECT_TRUE(browser.waitForCalls(call + 1));
        auto pages = browser.openedPages();
        if (pages.size() <= call) return "";
        std::smatch parts;
        EXPECT_TRUE(std::regex_search(pages[call].text, parts,
                                      std::regex("content=\"0;url=https://127\\.0\\.0\\.1:" + std::to_string(port) +
                                                 "/\\?tkn=([0-9a-f]{64})\"")))
            << pages[call].text;
        std::string token = parts.size() > 1 ? parts[1].str() : "";
        EXPECT_FALSE(token.empty());
        return token;
    }

    // The page comes only with the token, checked against the client's own certificate.
    void expectPageOnlyWithToken(int port, const std::string& token,
                                 const std::string& certificate = AttemptEnvironment::home->configDir() +
                                                                  "vireoideteam.pem") {
        auto page = testsupport::httpsGet(port, "/?tkn=" + token, certificate);
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("<h1>Vireo-IDE</h1>"), std::string::npos) << page.body;
        ASSERT_FALSE(token.empty()) << "no token to alter";
        std::string wrong = token;
        wrong.back() = wrong.back() == '0' ? '1' : '0';
        EXPECT_EQ(testsupport::httpsGet(port, "/?tkn=" + wrong, certificate).status, 403);
    }

    std::vector<std::string> aptCalls() {
        std::vector<std::string> calls;
        std::string text = readFile(stub("apt-get.calls"));
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            calls.push_back(text.substr(start, end - start));
        return calls;
    }

    // One pair for the whole program, never closed: a tunnel watcher outlives
    // its test and sends its last line into whatever pipe is current then.
    static EventPipes& programPipes() {
        static auto* pipes = new EventPipes;
        return *pipes;
    }

    EventPipes& pipes = programPipes();
    RecordingProgram browser;
    TempDir packages;
    ConnectNode* remoteNode = nullptr;
    std::vector<std::string> tokens;
};

TEST_F(ConnectAttempt, LocalDeployStartsTheServerAndASecondOpenFindsItRunning) {
    ConnectNode* node = localRecord("LOCAL", packages.path());
    int port = node->getTransport();
    // The first probe brings the host's architecture and OS, and the file is rewritten.
    const std::string connections = AttemptEnvironment::home->connectionFile();
    writeFile(connections, "before\n");
    EXPECT_EQ(open(node), (Events{"INFO 开始部署环境", "UPDATESTAT SUCCESS " + localId, "SUCCESS 127.0.0.1打开浏览器"}));
    EXPECT_NE(readFile(connections), "before\n");
    EXPECT_EQ(node->getArch() + "\n", testsupport::shell("uname -m"));
    std::string token = browserToken(0, port);
    expectPageOnlyWithToken(port, token);

    writeFile(connections, "before\n");
    LogTail again;
    EXPECT_EQ(open(node), (Events{"UPDATESTAT SUCCESS " + localId, "SUCCESS 127.0.0.1打开浏览器"}));
    EXPECT_EQ(readFile(connections), "before\n") << "the same report again rewrites nothing";
    EXPECT_EQ(browserToken(1, port), token);
    EXPECT_NE(again.text().find("server stat handle :301"), std::string::npos);
    EXPECT_EQ(again.text().find("server stat handle :302"), std::string::npos);
}

TEST_F(ConnectAttempt, LocalSourcesInstallThroughThePackageManager) {
    writeFile(stub("policy"), "vireo-ide-server:\n  Installed: (none)\n  Candidate: 0.1.5-1\n");
    ConnectNode* node = localRecord("SOURCES", packages.path());
    int port = node->getTransport();
    EXPECT_EQ(open(node),
              (Events{"INFO 准备下载服务包", "UPDATESTAT SUCCESS " + localId, "SUCCESS 127.0.0.1打开浏览器"}));
    ASSERT_EQ(aptCalls().size(), 1u);
    EXPECT_EQ(aptCalls()[0].substr(0, 5), "root ");
    expectPageOnlyWithToken(port, browserToken(0, port));
}

TEST_F(ConnectAttempt, RemoteDeployTunnelsToTheServerAndASecondOpenFindsItRunning) {
    ConnectNode* node = remoteRecord("LOCAL");
    int port = node->getTransport();
    const std::string host = testHost().host();
    EXPECT_EQ(open(node, testHost().password()),
              (Events{"INFO 开始部署环境", "UPDATESTAT SUCCESS " + remoteId(), "SUCCESS " + host + "隧道连接成功",
                      "SUCCESS " + host + "打开浏览器"}));
    std::string token = browserToken(0, port);
    expectPageOnlyWithToken(port, token);
    EXPECT_EQ(node->getPeerSock(), ConfigManager::serverSocketPath(testHost().user(), sessionOf(node)));

    LogTail again;
    EXPECT_EQ(open(node, testHost().password()),
              (Events{"UPDATESTAT SUCCESS " + remoteId(), "SUCCESS " + host + "隧道连接成功",
                      "SUCCESS " + host + "打开浏览器"}));
    EXPECT_EQ(browserToken(1, port), token);
    EXPECT_NE(again.text().find("server stat handle :301"), std::string::npos);
    EXPECT_EQ(again.text().find("server stat handle :302"), std::string::npos);
}

TEST_F(ConnectAttempt, RemoteSourcesInstallThroughTheHostsPackageManager) {
    writeFile(stub("policy"), "  Candidate: 0.1.5\n");
    ConnectNode* node = remoteRecord("SOURCES");
    int port = node->getTransport();
    const std::string host = testHost().host();
    EXPECT_EQ(open(node, testHost().password()),
              (Events{"INFO 准备下载服务包", "INFO 启动服务", "UPDATESTAT SUCCESS " + remoteId(),
                      "SUCCESS " + host + "隧道连接成功", "SUCCESS " + host + "打开浏览器"}));
    ASSERT_EQ(aptCalls().size(), 1u);
    EXPECT_EQ(aptCalls()[0].substr(0, testHost().user().size() + 1), testHost().user() + " ");
    expectPageOnlyWithToken(port, browserToken(0, port));
}

TEST_F(ConnectAttempt, AnUnsupportedArchitectureEndsTheAttempt) {
    writeFile(stub("arch"), "i686\n");
    EXPECT_EQ(open(localRecord("LOCAL", packages.path())), (Events{"ERROR i686架构暂不支持"}));
    EXPECT_TRUE(browser.calls().empty());
}

TEST_F(ConnectAttempt, NoLocalPackageMeetingTheRequirement) {
    TempDir empty;
    EXPECT_EQ(open(localRecord("LOCAL", empty.path())),
              (Events{"ERROR 本地没有>=0.1.4版本的包，请更换安装方式，或者更新本地服务包"}));
    EXPECT_NE(access(packageAtTmpName.c_str(), F_OK), 0);
}

TEST_F(ConnectAttempt, SourcesOfferingNothingFailTheVersionCheck) {
    writeFile(stub("policy"), "  Candidate: 0.1.3-1\n");
    EXPECT_EQ(open(localRecord("SOURCES", packages.path())), (Events{"ERROR 版本检查失败"}));
    EXPECT_TRUE(aptCalls().empty());
}

// ssh -q ends without a word when it cannot log in: a port nobody listens
// on, a name that does not resolve, a host that offers only public keys and
// knows none of the row's (or takes no password). Whatever the login, the
// probe says so.
TEST_F(ConnectAttempt, AHostThatCannotBeLoggedInToEndsTheAttemptWithItsReport) {
    testsupport::UnknownKeys unknown;
    struct Login {
        const char* what;
        std::string key, unknownKey, typed;
    } const logins[] = {
        {"password", "", "", testHost().password()},
        {"key with passphrase", testHost().keyPass(), unknown.pass(), testHost().passphrase()},
        {"key without passphrase", testHost().keyPlain(), unknown.plain(), ""},
    };
    for (const testsupport::NoLogin& c : testsupport::noLoginTargets()) {
        for (const Login& login : logins) {
            SCOPED_TRACE(std::string(c.what) + ", " + login.what);
            ConnectNode* node = remoteRecord("LOCAL", c.host);
            node->setPort(c.port);
            node->setRSAMethod(login.key.empty());
            node->setRSAPath(c.keysOnly ? login.unknownKey : login.key);
            EXPECT_EQ(open(node, login.typed), (Events{"ERROR 打开连接失败，无法建立ssh连接"}));
        }
    }
    EXPECT_TRUE(browser.calls().empty());
}

TEST_F(ConnectAttempt, AWrongPasswordEndsTheAttemptAtTheProbe) {
    const std::string wrong = "not the password 7";
    EXPECT_EQ(open(remoteRecord("LOCAL"), wrong),
              (Events{"ERROR Permission denied", "ERROR 打开连接失败，无法建立ssh连接"}));
    EXPECT_EQ(readFile(LOG_FILE_PATH).find(wrong), std::string::npos);
    EXPECT_TRUE(browser.calls().empty());
}

// A watcher outlives its test, and at its end gives up whatever tunnel is
// registered under its row id: each test below that leaves one gets a row id
// of its own, through another spelling of the host's ::1.

// scp reads the colons of a bare IPv6 address as the start of the path.
TEST_F(ConnectAttempt, RemoteDeployToAnIPv6Address) {
    ASSERT_EQ(testHost().host6(), "::1");
    ConnectNode* node = remoteRecord("LOCAL", "0:0:0:0:0:0:0:1");
    int port = node->getTransport();
    EXPECT_EQ(open(node, testHost().password()),
              (Events{"INFO 开始部署环境", "UPDATESTAT SUCCESS " + testHost().user() + "@0:0:0:0:0:0:0:1",
                      "SUCCESS 0:0:0:0:0:0:0:1隧道连接成功", "SUCCESS 0:0:0:0:0:0:0:1打开浏览器"}));
    expectPageOnlyWithToken(port, browserToken(0, port));
}

TEST_F(ConnectAttempt, APackageDirectoryBeginningWithADashIsCopiedFrom) {
    WorkingPackageDirectory dashed("-vireo-packages-");
    ConnectNode* local = localRecord("LOCAL", dashed.name());
    EXPECT_EQ(open(local), (Events{"INFO 开始部署环境", "UPDATESTAT SUCCESS " + localId, "SUCCESS 127.0.0.1打开浏览器"}));
    EXPECT_TRUE(browser.waitForCalls(1));

    clearLocal();
    const std::string host = "0:0::1";
    ConnectNode* remote = remoteRecord("LOCAL", host);
    remote->setDownloadPath(dashed.name());
    EXPECT_EQ(open(remote, testHost().password()), deployedThroughATunnel(host));
    EXPECT_TRUE(browser.waitForCalls(2));
}

// scp takes a ":" before the first "/" for the end of a host name.
TEST_F(ConnectAttempt, ARelativePackageDirectoryWithAColonIsCopiedFrom) {
    WorkingPackageDirectory colon("2001:db8:");
    const std::string host = "0:0:0::1";
    ConnectNode* remote = remoteRecord("LOCAL", host);
    remote->setDownloadPath(colon.name());
    EXPECT_EQ(open(remote, testHost().password()), deployedThroughATunnel(host));
    EXPECT_TRUE(browser.waitForCalls(1));
}

TEST_F(ConnectAttempt, ABrowserThatCannotStartIsReportedAsAFailure) {
    ConnectNode* node = localRecord("LOCAL", packages.path());
    node->setBrowserPath(packages.path());
    EXPECT_EQ(open(node), (Events{"INFO 开始部署环境", "UPDATESTAT SUCCESS " + localId, "ERROR 打开浏览器失败"}));
}

TEST_F(ConnectAttempt, AStoppedServerIsStartedAgainWithoutADeployment) {
    const std::string host = "0::1";
    ConnectNode* node = remoteRecord("LOCAL", host);
    int port = node->getTransport();
    ASSERT_EQ(open(node, testHost().password()).front(), "INFO 开始部署环境");
    std::string first = browserToken(0, port);
    ASSERT_TRUE(stopRemoteServer()) << "the server still runs after its clear";

    LogTail again;
    EXPECT_EQ(open(node, testHost().password()),
              (Events{"UPDATESTAT SUCCESS " + remoteId(), "SUCCESS " + host + "隧道连接成功",
                      "SUCCESS " + host + "打开浏览器"}));
    EXPECT_NE(again.text().find("server stat handle :302"), std::string::npos);
    EXPECT_EQ(again.text().find("server stat handle :304"), std::string::npos);
    std::string second = browserToken(1, port);
    EXPECT_NE(second, first);
    expectPageOnlyWithToken(port, second);
}

// A tunnel that forwards nothing never answers: it is given up and the row ends unconnected.
TEST_F(ConnectAttempt, ATunnelThatNeverAnswersEndsInItsFourLines) {
    const std::string host = testHost().host6();
    ConnectNode* node = remoteRecord("LOCAL", host);
    node->setOtherparm("-o ClearAllForwardings=yes");
    EXPECT_EQ(open(node, testHost().password()),
              (Events{"INFO 开始部署环境", "ERROR " + host + "隧道创建异常，清理残留进程",
                      "UPDATESTAT DISCONNECTED " + remoteId(), "ERROR " + host + "隧道创建失败",
                      "UPDATESTAT UNCONNECTED " + remoteId()}));
    std::string sock = ConfigManager::serverSocketPath(testHost().user(), sessionOf(node));
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::tunnelProcesses(forwardOf(node, sock)).empty(); },
                                       std::chrono::seconds(30)));
    EXPECT_TRUE(browser.calls().empty());
}

// scp cannot put the copy on the host: the deployment ends with the copy's
// failure, and the host keeps no copy directory of it.
TEST_F(ConnectAttempt, AFailedCopyOfThePackageEndsTheDeployment) {
    writeFile(stub("scp"),
              "#!/bin/sh\ncase \"$*\" in *vireo-ide-server-copy.*) exit 1 ;; esac\nexec /usr/bin/scp \"$@\"\n", 0755);
    LogTail log;
    Events events = open(remoteRecord("LOCAL"), testHost().password());
    unlink(stub("scp").c_str());
    EXPECT_EQ(events, (Events{"INFO 开始部署环境", "INFO 部署服务拷贝文件失败"}));
    EXPECT_NE(log.text().find("[LOG_LEVEL_ERROR] 部署服务scp失败"), std::string::npos);
    EXPECT_EQ(testsupport::shell("find /tmp -maxdepth 1 -name 'vireo-ide-server-copy.*' -user " +
                                 shellQuote(testHost().user())),
              "")
        << "a copy directory is left on the host";
    EXPECT_TRUE(browser.calls().empty());
}

// Another user's file or link at the package's name in /tmp, where the kernel
// lets links there be followed: the deployment goes on without it, writes
// nothing through it and leaves it as it is.
TEST_F(ConnectAttempt, WhatAnotherUserHoldsAtThePackagesNameInTmpStopsNoDeployment) {
    const std::string name = shellQuote(packageAtTmpName);
    const std::string hostNotes = testHost().home() + "/notes";
    writeFile(hostNotes, "the test user's notes\n");
    ASSERT_EQ(run("chown " + shellQuote(testHost().user() + ":") + " " + shellQuote(hostNotes) + " && echo ok"), "ok\n");
    const std::string localNotes = AttemptEnvironment::home->home() + "/notes";
    writeFile(localNotes, "the local user's notes\n");
    struct Road {
        const char* what;
        std::string victim;
        std::string plant;
        bool remote;
    };
    const std::string host = "0:0:0:0:0::1";
    const Road roads[] = {
        {"local, a file", localNotes, "echo theirs > " + name, false},
        {"local, a link", localNotes, "ln -s " + shellQuote(localNotes) + " " + name, false},
        {"host, a link", hostNotes, "ln -s " + shellQuote(hostNotes) + " " + name, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        clearLocal();
        const std::string before = readFile(road.victim);
        ASSERT_EQ(run(road.plant + " && chown -h 65534:65534 " + name + " && echo ok"), "ok\n");
        struct stat planted {};
        ASSERT_EQ(lstat(packageAtTmpName.c_str(), &planted), 0);

        Events events = road.remote ? open(remoteRecord("LOCAL", host), testHost().password())
                                    : open(localRecord("LOCAL", packages.path()));
        const Events deployed = road.remote ? deployedThroughATunnel(host)
                                            : Events{"INFO 开始部署环境", "UPDATESTAT SUCCESS " + localId,
                                                     "SUCCESS 127.0.0.1打开浏览器"};
        EXPECT_EQ(events, deployed);
        EXPECT_TRUE(readFile(road.victim) == before) << "written through the link";
        struct stat after {};
        EXPECT_EQ(lstat(packageAtTmpName.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, planted.st_ino) << "another user's entry was replaced";
        EXPECT_EQ(after.st_uid, 65534u);
        unlink(packageAtTmpName.c_str());
    }
    EXPECT_TRUE(browser.waitForCalls(3));
}

// A package that does not unpack installs nothing: whatever the host had
// before, the deployment failed, and nothing is started on it.
TEST_F(ConnectAttempt, ACorruptPackageFailsTheDeploymentOverAnOlderServerAndOnAFreshHost) {
    const std::string serverDir = testHost().home() + "/.vireo-ide-server";
    const std::string installs[] = {"0.1.3", ""};
    for (const std::string& installed : installs) {
        SCOPED_TRACE("installed: " + installed);
        clearRemote();
        if (!installed.empty()) {
            ASSERT_EQ(run("runuser -u " + shellQuote(testHost().user()) + " -- sh -c " +
                          shellQuote("mkdir -p " + shellQuote(serverDir) + " && tar -xzf " +
                                     shellQuote(SERVER_PACKAGE) + " -C " + shellQuote(serverDir) +
                                     " && echo " + installed + " > " + shellQuote(serverDir + "/VERSION")) +
                          " && echo ok"),
                      "ok\n");
        }
        writeFile(packages.file(packageName), "not a gzip stream");
        LogTail log;
        EXPECT_EQ(open(remoteRecord("LOCAL"), testHost().password()),
                  (Events{"INFO 开始部署环境", "INFO 部署服务失败", "UPDATESTAT UNCONNECTED " + remoteId()}));
        EXPECT_NE(log.text().find("[LOG_LEVEL_ERROR] 部署失败:"), std::string::npos);
        EXPECT_NE(log.text().find("dpkg_server: cannot unpack"), std::string::npos);
        EXPECT_EQ(log.text().find("server stat handle :302"), std::string::npos) << "a start followed";
        EXPECT_TRUE(browser.calls().empty());
        EXPECT_EQ(installed.empty() ? "" : installed + "\n", readFile(serverDir + "/VERSION"));
    }
}

// The install script may not create its directory: its "Permission denied"
// (in the users' locale, as the host's mkdir says it) is the deployment's
// failure, not a refused login.
TEST_F(ConnectAttempt, AnUnwritableHomeFailsTheDeployment) {
    struct stat home {};
    ASSERT_EQ(stat(testHost().home().c_str(), &home), 0);
    ASSERT_EQ(chmod(testHost().home().c_str(), 0555), 0);
    LogTail log;
    Events events = open(remoteRecord("LOCAL"), testHost().password());
    chmod(testHost().home().c_str(), home.st_mode & 07777);
    EXPECT_EQ(events, (Events{"INFO 开始部署环境", "INFO 部署服务失败", "UPDATESTAT UNCONNECTED " + remoteId()}));
    EXPECT_NE(log.text().find("[LOG_LEVEL_ERROR] 部署失败:mkdir: "), std::string::npos) << log.errors();
    EXPECT_NE(log.text().find("\ndpkg_server: cannot create"), std::string::npos) << log.errors();
    EXPECT_TRUE(browser.calls().empty());
}

// The test user's login shell, for one test: sshd runs the remote command through it.
class LoginShell {
public:
    explicit LoginShell(const std::string& shell) { set(shell); }
    ~LoginShell() { set("/bin/bash"); }
    LoginShell(const LoginShell&) = delete;
    LoginShell& operator=(const LoginShell&) = delete;

private:
    // usermod and the test hosts' useradd and userdel all rewrite /etc/passwd.
    static void set(const std::string& shell) {
        EXPECT_EQ(run("flock /run/vireo-testhost.lock usermod -s " + shellQuote(shell) + " " +
                      shellQuote(testHost().user()) + " >/dev/null && echo ok"),
                  "ok\n");
    }
};

// A shell that runs no script, a host that only talks, or a status line
// without an architecture: the host gave no server status.
TEST_F(ConnectAttempt, AHostThatGivesNoStatusLineIsReported) {
    const std::string talker = stub("talking-shell");
    writeFile(talker, "#!/bin/sh\necho 'Welcome to the build farm'\necho 'Last login: never'\n", 0755);
    struct Case {
        const char* what;
        std::string shell;
        const char* arch;
        std::string logged;
    } const cases[] = {
        {"nologin", "/usr/sbin/nologin", nullptr, "This account is currently not available."},
        {"false", "/bin/false", nullptr, "\n"},
        {"noise only", talker, nullptr, "Welcome to the build farm\nLast login: never"},
        {"empty architecture", "/bin/bash", "", "{arch:,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoginShell shell(c.shell);
        if (c.arch != nullptr) writeFile(stub("arch"), c.arch);
        LogTail log;
        EXPECT_EQ(open(remoteRecord("LOCAL"), testHost().password()), (Events{"ERROR 未获取到服务状态"}));
        EXPECT_NE(log.text().find("[LOG_LEVEL_ERROR] no server status in the probe's output:" + c.logged),
                  std::string::npos)
            << log.errors();
        unlink(stub("arch").c_str());
    }
    writeFile(stub("arch"), "");
    EXPECT_EQ(open(localRecord("LOCAL", packages.path())), (Events{"ERROR 未获取到服务状态"}));
    EXPECT_TRUE(browser.calls().empty());
}

// Shell start files that print on every login: what they say is not the
// install script failing. sshd serves sftp itself here, so scp never meets them.
TEST_F(ConnectAttempt, AHostWhoseShellTalksAtLoginIsDeployedTo) {
    testsupport::TestHost internal(testsupport::TestHost::Listen::IPv4, testsupport::TestHost::Sftp::Internal);
    const std::string bashrc = internal.home() + "/.bashrc";
    ASSERT_EQ(run("runuser -u " + shellQuote(internal.user()) + " -- sh -c " +
                  shellQuote("echo 'echo Welcome to the build farm' > " + shellQuote(bashrc)) + " && echo ok"),
              "ok\n");
    ConnectNode* node = recordOn(internal, "LOCAL", internal.host());
    EXPECT_EQ(open(node, internal.password()), deployedThroughATunnel(internal.host()));
    EXPECT_TRUE(browser.waitForCalls(1));
}

// Where sshd runs sftp-server through the login shell, as Debian's does, a
// start file that talks before its test for an interactive shell breaks scp,
// which reads the words as its protocol: scp's own words in the log say why.
TEST_F(ConnectAttempt, AStartFileThatTalksBreaksThePackageCopyAndTheLogSaysWhy) {
    const std::string bashrc = testHost().home() + "/.bashrc";
    const std::string saved = readFile(bashrc);
    writeFile(bashrc, "echo hello\n" + saved);
    LogTail log;
    Events events = open(remoteRecord("LOCAL"), testHost().password());
    writeFile(bashrc, saved);
    EXPECT_EQ(events, (Events{"INFO 开始部署环境", "INFO 部署服务拷贝文件失败"}));
    std::string text = log.text();
    size_t failure = text.find("[LOG_LEVEL_ERROR] scp failed, exit status 255:");
    ASSERT_NE(failure, std::string::npos) << log.errors();
    EXPECT_NE(text.find("Received message too long", failure), std::string::npos) << log.errors();
    EXPECT_NE(text.find("Ensure the remote shell produces no output for non-interactive sessions", failure),
              std::string::npos)
        << log.errors();
    EXPECT_NE(text.find("[LOG_LEVEL_ERROR] 部署服务scp失败", failure), std::string::npos);
    EXPECT_TRUE(browser.calls().empty());
}

// The client runs in its users' locale, which ssh takes to the host: the
// scripts still give what the client parses, and the server keeps the
// locale for the IDE it serves.
TEST_F(ConnectAttempt, DeploysInTheUsersLocaleAndTheServerKeepsIt) {
    const char* locale = std::getenv("LANG");
    ASSERT_NE(locale, nullptr);
    ASSERT_EQ(std::string(locale), "zh_CN.UTF-8") << "not run in the users' locale";
    struct Road {
        const char* what;
        bool remote;
        std::string home;
    };
    const Road roads[] = {{"local", false, AttemptEnvironment::home->home()}, {"host", true, testHost().home()}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        LogTail log;
        ConnectNode* node = road.remote ? remoteRecord("LOCAL") : localRecord("LOCAL", packages.path());
        Events events = open(node, road.remote ? testHost().password() : "");
        Events deployed = road.remote ? deployedThroughATunnel(testHost().host())
                                      : Events{"INFO 开始部署环境", "UPDATESTAT SUCCESS " + localId,
                                               "SUCCESS 127.0.0.1打开浏览器"};
        EXPECT_EQ(events, deployed) << log.errors();
        std::string pid = readFile(road.home + "/.vireo-ide-server/data/." + sessionOf(node) + ".pid");
        std::string environment = readFile("/proc/" + pid.substr(0, pid.find('\n')) + "/environ");
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        EXPECT_NE(("\n" + environment).find("\nLANG=zh_CN.UTF-8\n"), std::string::npos) << environment;
        EXPECT_EQ(("\n" + environment).find("\nLC_ALL="), std::string::npos) << environment;
    }
    EXPECT_TRUE(browser.waitForCalls(2));
}

// A banner with "=" from the host's start files, on the error stream, where
// it breaks no copy: the browser still gets the token of the script's own line.
TEST_F(ConnectAttempt, AHostWhoseStartFilesPrintAnEqualSignGivesTheBrowserTheServersToken) {
    const std::string bashrc = testHost().home() + "/.bashrc";
    const std::string saved = readFile(bashrc);
    writeFile(bashrc, "echo '=====  build farm  =====' >&2\n" + saved);
    ConnectNode* node = remoteRecord("LOCAL");
    Events events = open(node, testHost().password());
    writeFile(bashrc, saved);
    EXPECT_EQ(events, deployedThroughATunnel(testHost().host()));
    std::string token = browserToken(0, node->getTransport());
    expectPageOnlyWithToken(node->getTransport(), token);
}

TEST_F(ConnectAttempt, AServerThatDoesNotStartIsReported) {
    ConnectNode* node = remoteRecord("LOCAL", "::0:1");
    ASSERT_EQ(open(node, testHost().password()).front(), "INFO 开始部署环境");
    ASSERT_TRUE(stopRemoteServer()) << "the server still runs after its clear";
    // Installed, but ends at once instead of listening.
    std::string server = testHost().home() + "/.vireo-ide-server/bin/vireo-ide-server";
    ASSERT_EQ(run("printf '#!/bin/sh\\nexit 3\\n' > " + shellQuote(server) + " && echo ok"), "ok\n");
    EXPECT_EQ(open(node, testHost().password()), (Events{"ERROR 服务启动失败"}));
    EXPECT_EQ(browser.calls().size(), 1u);
}

// The password of an account made for the test: past the short-string buffer,
// within the hand-off block. The scan looks for its tail, which lies in no
// other text of the test: chpasswd gets it in two pieces.
const char* const heapSecret = "heap-scan:Rk7$uW2#pQ9!zLm4";
const char* heapSecretTail() { return heapSecret + 10; }

// The worker wipes its record's password once the open or the clear is over:
// no copy made on the way down may outlive it in the heap.
TEST_F(ConnectAttempt, NoCopyOfThePasswordOutlivesAnOpenOrAClear) {
    testsupport::TestHost own;
    const std::string head(heapSecret, 18);
    ASSERT_EQ(run("printf '%s:%s%s\\n' " + shellQuote(own.user()) + " " + shellQuote(head) + " " +
                  shellQuote(heapSecret + head.size()) + " | chpasswd && echo ok"),
              "ok\n");
    ConnectNode* node = recordOn(own, "LOCAL", own.host());
    std::string typed = heapSecret;
    ASSERT_TRUE(testsupport::heapHolds(heapSecretTail())) << "the scan does not see the typed password";
    EXPECT_EQ(open(node, typed), deployedThroughATunnel(own.host()));
    wipeString(typed);
    EXPECT_FALSE(testsupport::heapHolds(heapSecretTail())) << "a copy of the password outlived the open";

    typed = heapSecret;
    pthread_rwlock_rdlock(&node->lock);
    EXPECT_TRUE(manager()->Clear_Connect(node, typed));
    pthread_rwlock_unlock(&node->lock);
    wipeString(typed);
    EXPECT_FALSE(testsupport::heapHolds(heapSecretTail())) << "a copy of the password outlived the clear";
}

// A home anywhere: the host says where it is, and the tunnel goes to the
// socket the server bound there, on the first open and on one that finds
// the server running.
TEST_F(ConnectAttempt, AHomeOutsideHomeIsWhereTheTunnelGoes) {
    const std::string parents[] = {"/users", "/srv/vireo homes", "/data/vireo-h\u00f4tes"};
    size_t calls = 0;
    for (const std::string& parent : parents) {
        SCOPED_TRACE(parent);
        auto host = testsupport::TestHost::inSetUp({"home=" + parent});
        ASSERT_EQ(host->home().rfind(parent + "/", 0), 0u) << host->home();
        ConnectNode* node = recordOn(*host, "LOCAL", host->host());
        int port = node->getTransport();
        EXPECT_EQ(open(node, host->password()), deployedThroughATunnel(host->host()));
        EXPECT_EQ(node->getPeerSock(), host->home() + "/.vireo-ide-server/data/." + sessionOf(node) + ".sock");
        std::string token = browserToken(calls++, port);
        expectPageOnlyWithToken(port, token);

        endTunnels(node);
        EXPECT_EQ(open(node, host->password()),
                  (Events{"UPDATESTAT SUCCESS " + remoteId(), "SUCCESS " + host->host() + "隧道连接成功",
                          "SUCCESS " + host->host() + "打开浏览器"}));
        EXPECT_EQ(browserToken(calls++, port), token);
        letGo(node);
    }
}

// "cd ~/work" at the top of ~/.bashrc, where sftp-server starts through the
// login shell: the certificate copies go to the home the host reported.
TEST_F(ConnectAttempt, AStartFileThatChangesDirectoryMovesNoCertificateCopy) {
    auto host = testsupport::TestHost::inSetUp({"cd-start-file"});
    ConnectNode* node = recordOn(*host, "LOCAL", host->host());
    EXPECT_EQ(open(node, host->password()), deployedThroughATunnel(host->host()));
    expectPageOnlyWithToken(node->getTransport(), browserToken(0, node->getTransport()));
}

// A certificate copy that fails is told as that: scp's words in the log, and
// no start is reported as failed, for none was made.
TEST_F(ConnectAttempt, AFailedCertificateCopyIsToldAsTheCopysFailure) {
    writeFile(stub("scp"),
              "#!/bin/sh\ncase \"$*\" in *.vireoideteam.*) echo 'scp: dest open: No such file or directory' >&2; "
              "exit 1 ;; esac\nexec /usr/bin/scp \"$@\"\n",
              0755);
    LogTail log;
    Events events = open(remoteRecord("LOCAL"), testHost().password());
    unlink(stub("scp").c_str());
    EXPECT_EQ(events, (Events{"INFO 开始部署环境", "ERROR 拷贝证书失败"}));
    std::string text = log.text();
    size_t failure = text.find("[LOG_LEVEL_ERROR] scp failed, exit status 1:");
    ASSERT_NE(failure, std::string::npos) << log.errors();
    EXPECT_NE(text.find("scp: dest open: No such file or directory", failure), std::string::npos) << log.errors();
    EXPECT_NE(text.find("[LOG_LEVEL_ERROR] 拷贝证书失败", failure), std::string::npos) << log.errors();
    EXPECT_TRUE(browser.calls().empty());
}

namespace {

// A record of the same host account as like, on the local port transport.
ConnectNode* sameAccount(ConnectNode* like, int transport) {
    auto* node = keep(new ConnectNode(like->getUser(), like->getHostname(), transport));
    node->setPort(like->getPort());
    node->setRSAMethod(true);
    node->setInstallMethod(like->getInstallMethod());
    node->setDownloadPath(like->getDownloadPath());
    node->setBrowserMethod(false);
    node->setBrowserPath(like->getBrowserPath());
    return node;
}

// ThreadSanitizer cannot follow a child forked from a threaded process
// ("dup thread with used id"): the two-process cases run in the other builds.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_THREAD_SANITIZER() GTEST_SKIP() << "a forked second client cannot run under ThreadSanitizer"
#else
#define SKIP_UNDER_THREAD_SANITIZER() (void)0
#endif

// Opens here in this process and there in a child process, stagger later,
// once prepare (in the child) has said nothing. The events of both go to the one pipe.
void openTogether(ConnectNode* here, ConnectNode* there, useconds_t stagger,
                    const std::function<std::string()>& prepare = [] { return std::string(); }) {
    auto openOne = [](ConnectNode* node) {
        pthread_rwlock_rdlock(&node->lock);
        ConfigManager::getInstance(false)->Open_Connect_Option(node, testHost().password());
        pthread_rwlock_unlock(&node->lock);
    };
    // A thread of this process writing the log as it forks would leave the
    // child's copy of the log's lock held for ever: the fork waits for the write.
    pthread_rwlock_rdlock(&logger_lock);
    testsupport::ChildProcess other([&] {
        pthread_rwlock_unlock(&logger_lock);
        std::string why = prepare();
        if (!why.empty()) return why;
        usleep(stagger);
        openOne(there);
        return std::string("opened");
    });
    pthread_rwlock_unlock(&logger_lock);
    openOne(here);
    EXPECT_EQ(other.wait(), "opened");
}

size_t countOf(const Events& events, const std::string& line) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), line));
}

std::string joined(const Events& events) {
    std::string text;
    for (const std::string& line : events) text += line + "\n";
    return text;
}

}  // namespace

// Two clients of one home (two processes) open one row moments apart, on a
// fresh host each round: both browsers get the token of the one server that
// answers, and a later open finds it.
TEST_F(ConnectAttempt, TwoClientsOfOneHomeOpeningOneRowGetTheTokenOfTheServerThatAnswers) {
    SKIP_UNDER_THREAD_SANITIZER();
    for (useconds_t stagger : {0u, 300000u, 1200000u, 0u, 600000u}) {
        SCOPED_TRACE("second " + std::to_string(stagger / 1000) + " ms later");
        clearRemote();
        ConnectNode* first = remoteRecord("LOCAL");
        size_t before = browser.calls().size();
        openTogether(first, sameAccount(first, first->getTransport()), stagger);
        Events events = pipes.events();
        EXPECT_EQ(countOf(events, "UPDATESTAT SUCCESS " + remoteId()), 2u) << joined(events);
        EXPECT_EQ(countOf(events, "SUCCESS " + testHost().host() + "打开浏览器"), 2u) << joined(events);
        int port = first->getTransport();
        std::string token = pageToken(before, port);
        EXPECT_EQ(pageToken(before + 1, port), token);
        tokens.push_back(token);
        expectPageOnlyWithToken(port, token);
        endTunnels(first);
        EXPECT_EQ(open(first, testHost().password()),
                  (Events{"UPDATESTAT SUCCESS " + remoteId(), "SUCCESS " + testHost().host() + "隧道连接成功",
                          "SUCCESS " + testHost().host() + "打开浏览器"}));
        EXPECT_EQ(browserToken(before + 2, port), token);
        letGo(first);
    }
}

// Two local users (two certificates) open one host account at once: each
// session's server runs with its own user's certificate.
TEST_F(ConnectAttempt, TwoLocalUsersOpeningOneHostAccountAtOnceGetEachTheirOwnServer) {
    SKIP_UNDER_THREAD_SANITIZER();
    for (useconds_t stagger : {0u, 300000u, 0u}) {
        SCOPED_TRACE("the other " + std::to_string(stagger / 1000) + " ms later");
        clearRemote();
        ConnectNode* mine = remoteRecord("LOCAL");
        ConnectNode* theirs = sameAccount(mine, testsupport::closedPort());
        TempDir otherHome;
        size_t before = browser.calls().size();
        openTogether(mine, theirs, stagger, [&] {
            setenv("HOME", otherHome.path().c_str(), 1);
            setenv("USER", "tester2", 1);
            return std::string(manager()->initconfig() ? "" : "no configuration for the other user");
        });
        Events events = pipes.events();
        EXPECT_EQ(countOf(events, "UPDATESTAT SUCCESS " + remoteId()), 2u) << joined(events);
        ASSERT_TRUE(browser.waitForCalls(before + 2));
        // The other user's page names her profile.
        bool mineFirst = browser.calls()[before].front().find(otherHome.path()) == std::string::npos;
        std::string myToken = pageToken(mineFirst ? before : before + 1, mine->getTransport());
        std::string theirToken = pageToken(mineFirst ? before + 1 : before, theirs->getTransport());
        tokens.push_back(myToken);
        tokens.push_back(theirToken);
        EXPECT_NE(myToken, theirToken);
        expectPageOnlyWithToken(mine->getTransport(), myToken);
        expectPageOnlyWithToken(theirs->getTransport(), theirToken, otherHome.path() + "/.vireo-ide-remote/vireoideteam.pem");
        letGo(mine);
        letGo(theirs);
    }
}

// Behind a wrapper that prints a line of its own after every command, a
// clear that stopped the server is told as done.
TEST_F(ConnectAttempt, AClearBehindAWrapperThatPrintsAfterItIsToldAsDone) {
    auto host = testsupport::TestHost::inSetUp({"force-command"});
    ConnectNode* node = recordOn(*host, "LOCAL", host->host());
    EXPECT_EQ(open(node, host->password()), deployedThroughATunnel(host->host()));
    EXPECT_TRUE(browser.waitForCalls(1));
    LogTail log;
    pthread_rwlock_rdlock(&node->lock);
    bool cleared = manager()->Clear_Connect(node, host->password());
    pthread_rwlock_unlock(&node->lock);
    EXPECT_TRUE(cleared) << log.errors();
    EXPECT_EQ(pipes.events(), Events{});
    EXPECT_NE(log.text().find("清理连接成功"), std::string::npos) << log.errors();
    EXPECT_EQ(run("pgrep -u " + shellQuote(host->user()) + " -f -- " +
                  shellQuote("^" + host->home() + "/.vireo-ide-server/bin/vireo-ide-server")),
              "");
}

// A home mounted noexec: the install says so, not that the package holds no program.
TEST_F(ConnectAttempt, AHomeMountedNoexecIsWhatTheFailedInstallNames) {
    auto host = testsupport::TestHost::inSetUp({"noexec-home"});
    ConnectNode* node = recordOn(*host, "LOCAL", host->host());
    LogTail log;
    EXPECT_EQ(open(node, host->password()),
              (Events{"INFO 开始部署环境", "INFO 部署服务失败", "UPDATESTAT UNCONNECTED " + remoteId()}));
    EXPECT_NE(log.text().find("dpkg_server: the server program cannot be run from " + host->home() +
                              "/.vireo-ide-server: mounted noexec?"),
              std::string::npos)
        << log.errors();
    EXPECT_TRUE(browser.calls().empty());
}
