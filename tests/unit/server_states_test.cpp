// The server states on the local connection, with stand-in host scripts in a
// working directory of their own: what each outcome of a script sends and logs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include "BrowserWrapper.h"
#include "CommandRunner.h"
#include "ConfigManager.h"
#include "ManagerHome.h"
#include "ShellQuote.h"
#include "TlsTestServer.h"

using testsupport::BrowserWrapper;
using testsupport::EventPipes;
using testsupport::LogTail;
using testsupport::ManagerHome;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::TlsTestServer;
using testsupport::writeFile;

using Events = std::vector<std::string>;

namespace {
const std::string session = "0a4d55a8d778e5022fab701977c5d840bbc486d0";
const std::string rowId = "tester@127.0.0.1";
const std::string secret = "5ecret70ken";
}  // namespace

class ServerStates : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.manager()->initconfig());
        // The running state opens the browser only on the client's own server.
        server = std::make_unique<TlsTestServer>(200);
        node.setTransport(server->port());
        ASSERT_EQ(mkdir(home.file(".vireo-ide-server").c_str(), 0755), 0);
        ASSERT_NE(getcwd(savedDirectory, sizeof savedDirectory), nullptr);
        ASSERT_EQ(mkdir(work.file("scripts").c_str(), 0755), 0);
        ASSERT_EQ(chdir(work.path().c_str()), 0);
        node.setInstallMethod("LOCAL");
        node.setArch("testarch");
        node.setBrowserMethod(false);
        node.setBrowserPath(browser.path());
    }

    void TearDown() override {
        ASSERT_EQ(chdir(savedDirectory), 0);
        unlink(packageCopy.c_str());
    }

    // A stand-in script that counts its runs, prints text and exits with status.
    void script(const std::string& name, const std::string& text, int status = 0) {
        std::string runs = work.file(name + ".runs");
        writeFile(work.file("scripts/" + name),
                  "#!/bin/sh\necho run >> '" + runs + "'\nprintf '%s' '" + text + "'\nexit " + std::to_string(status) +
                      "\n",
                  0755);
    }

    size_t runsOf(const std::string& name) {
        std::string runs = readFile(work.file(name + ".runs"));
        return runs.size() / 4;
    }

    Events handle(ServerStat state, const std::string& pkgpath = "") {
        home.manager()->Server_Stat_Handle("tester", "127.0.0.1", &node, "", state, session, "", "9.9.9", pkgpath);
        return pipes.events();
    }

    std::string package() {
        std::string path = work.file("vireo-ide-server_9.9.9_testarch.tar.gz");
        writeFile(path, "package");
        return path;
    }

    const std::string packageCopy = "/tmp/vireo-ide-server_9.9.9_testarch.tar.gz";
    ManagerHome home;
    TempDir work;
    BrowserWrapper browser;
    EventPipes pipes;
    ConnectNode node{"tester", "127.0.0.1", 8080};
    std::unique_ptr<TlsTestServer> server;
    char savedDirectory[PATH_MAX];
};

TEST_F(ServerStates, AStartGivesTheBrowserTheTokenAndTheLogNone) {
    script("command_run_server.sh", "Server bound to 127.0.0.1:8080\ntoken=" + secret + "\n");
    LogTail log;
    EXPECT_EQ(handle(STAT_TOSTART), (Events{"UPDATESTAT SUCCESS " + rowId, "SUCCESS 127.0.0.1打开浏览器"}));
    ASSERT_TRUE(browser.waitForCalls(1));
    EXPECT_EQ(browser.openedPages()[0].address(), "https://127.0.0.1:" + std::to_string(server->port()) + "/?tkn=" + secret);
    EXPECT_EQ(log.text().find(secret), std::string::npos);
}

TEST_F(ServerStates, AStartThatExitsWithAnErrorFailsDespiteItsMark) {
    script("command_run_server.sh", "Server bound to 127.0.0.1:8080\ntoken=" + secret + "\n", 1);
    EXPECT_EQ(handle(STAT_TOSTART), (Events{"ERROR 服务启动失败"}));
    EXPECT_TRUE(browser.calls().empty());
}

TEST_F(ServerStates, AStartWithoutATokenOnlyLogsIt) {
    script("command_run_server.sh", "Server bound to 127.0.0.1:8080\n");
    LogTail log;
    EXPECT_EQ(handle(STAT_TOSTART), Events{});
    EXPECT_NE(log.text().find("server start handle TOSTART get token null"), std::string::npos);
}

// A host's start files print before the script: an "=" of theirs (a banner,
// set -x, a variable) or a token line of their own never becomes the token.
TEST_F(ServerStates, TheTokenIsTheStartScriptsOwnLine) {
    const std::string bound = "Server bound to 127.0.0.1:8080\n";
    const std::string tokenLine = "token=" + secret + "\n";
    const std::string talking[] = {
        "=====  build farm  =====\n" + bound + tokenLine,
        "+ PATH=/usr/local/bin:/usr/bin\n" + bound + tokenLine,
        "token=planted\n" + bound + tokenLine,
    };
    const std::string address = "https://127.0.0.1:" + std::to_string(server->port()) + "/?tkn=";
    for (size_t i = 0; i < std::size(talking); ++i) {
        script("command_run_server.sh", talking[i]);
        EXPECT_EQ(handle(STAT_TOSTART), (Events{"UPDATESTAT SUCCESS " + rowId, "SUCCESS 127.0.0.1打开浏览器"}))
            << talking[i];
        ASSERT_TRUE(browser.waitForCalls(i + 1));
        EXPECT_EQ(browser.openedPages()[i].address(), address + secret) << talking[i];
    }

    // Without the script's line nothing counts as its token, and nothing is shown as done.
    script("command_run_server.sh", "PATH=/usr/bin\n" + bound);
    LogTail log;
    EXPECT_EQ(handle(STAT_TOSTART), Events{});
    EXPECT_NE(log.text().find("server start handle TOSTART get token null"), std::string::npos);
    EXPECT_EQ(browser.calls().size(), std::size(talking));
}

TEST_F(ServerStates, AStartWithoutItsMarkLogsItsOutputOnlyUpToTheFirstEqualSign) {
    script("command_run_server.sh", "listening\ntoken=" + secret + "\n");
    LogTail log;
    EXPECT_EQ(handle(STAT_TOSTART), (Events{"ERROR 服务启动失败"}));
    EXPECT_NE(log.text().find("listening\ntoken=\n"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find(secret), std::string::npos);
}

TEST_F(ServerStates, ADeployInstallsThePackageCopyAndStarts) {
    script("dpkg_server.sh", "");
    script("command_run_server.sh", "Server bound to 127.0.0.1:8080\ntoken=" + secret + "\n");
    EXPECT_EQ(handle(STAT_DEPLOY, package()),
              (Events{"INFO 开始部署环境", "UPDATESTAT SUCCESS " + rowId, "SUCCESS 127.0.0.1打开浏览器"}));
    EXPECT_EQ(readFile(packageCopy), "package");
}

TEST_F(ServerStates, DeployFailuresAndWhatTheySend) {
    struct Case {
        const char* what;
        std::string dpkgOutput;
        int dpkgStatus;
        bool packageThere;
        std::string pkgpath;
        Events events;
    };
    std::string missing = work.file("vireo-ide-server_9.9.9_none.tar.gz");
    const Case cases[] = {
        {"install prints a warning", "warning: odd\n", 0, true, "",
         {"INFO 开始部署环境", "INFO 部署环境执行失败", "UPDATESTAT UNCONNECTED " + rowId}},
        {"install fails", "", 1, true, "",
         {"INFO 开始部署环境", "INFO 部署环境执行失败", "UPDATESTAT UNCONNECTED " + rowId}},
        {"package file missing", "", 0, false, missing, {"INFO 开始部署环境"}},
        {"no package path", "", 0, false, "", {"INFO 开始部署环境"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script("dpkg_server.sh", c.dpkgOutput, c.dpkgStatus);
        script("command_run_server.sh", "Server bound to x\ntoken=" + secret + "\n");
        EXPECT_EQ(handle(STAT_DEPLOY, c.packageThere ? package() : c.pkgpath), c.events);
        EXPECT_EQ(runsOf("command_run_server.sh"), 0u);
    }
}

// /tmp is every user's: the copy takes the place of the user's own stale one,
// and an entry of anyone else is neither written through nor removed.
TEST_F(ServerStates, TheLocalCopyIsOnlyEverANewFileOfTheUsersOwn) {
    script("dpkg_server.sh", "");
    script("command_run_server.sh", "Server bound to 127.0.0.1:8080\ntoken=" + secret + "\n");
    const std::string victim = home.file("victim");
    const std::string nowhere = work.file("new");
    const std::string copy = shellQuote(packageCopy);
    struct Case {
        const char* what;
        std::string plant;
        bool copied;
    };
    const Case cases[] = {
        {"nothing there", "true", true},
        {"the user's stale copy", "echo stale > " + copy + " && chmod 644 " + copy, true},
        {"another user's link to the user's file",
         "ln -s " + shellQuote(victim) + " " + copy + " && chown -h 65534 " + copy, false},
        {"another user's link to nowhere", "ln -s " + shellQuote(nowhere) + " " + copy + " && chown -h 65534 " + copy,
         false},
        {"another user's file", "echo theirs > " + copy + " && chown 65534 " + copy, false},
    };
    const Events copied{"INFO 开始部署环境", "UPDATESTAT SUCCESS " + rowId, "SUCCESS 127.0.0.1打开浏览器"};
    const Events refused{"INFO 开始部署环境", "INFO 部署服务拷贝文件失败"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(victim, "the user's own\n");
        unlink(packageCopy.c_str());
        ASSERT_TRUE(executeCommand(c.plant.c_str()).status);
        struct stat planted {};
        lstat(packageCopy.c_str(), &planted);
        EXPECT_EQ(handle(STAT_DEPLOY, package()), c.copied ? copied : refused);
        EXPECT_EQ(readFile(victim), "the user's own\n");
        EXPECT_NE(access(nowhere.c_str(), F_OK), 0);
        struct stat after {};
        ASSERT_EQ(lstat(packageCopy.c_str(), &after), 0);
        if (c.copied) {
            EXPECT_EQ(readFile(packageCopy), "package");
            EXPECT_EQ(after.st_mode & 07777, 0600u);
        } else {
            EXPECT_EQ(after.st_ino, planted.st_ino) << "another user's entry was replaced";
        }
    }
    EXPECT_EQ(runsOf("dpkg_server.sh"), 2u);
}

TEST_F(ServerStates, ASourcesInstallStartsTwiceAndTakesTheSecondToken) {
    node.setInstallMethod("SOURCES");
    script("download_serverpackage.sh", "Setting up\nDEPLOYSUCCESS\n");
    script("command_run_server.sh", "Server bound to 127.0.0.1:8080\ntoken=" + secret + "\n");
    EXPECT_EQ(handle(STAT_DOWNLOAD),
              (Events{"INFO 准备下载服务包", "UPDATESTAT SUCCESS " + rowId, "SUCCESS 127.0.0.1打开浏览器"}));
    EXPECT_EQ(runsOf("command_run_server.sh"), 2u);
}

TEST_F(ServerStates, AFailedSourcesInstallStartsNothing) {
    node.setInstallMethod("SOURCES");
    script("download_serverpackage.sh", "E: Unable to locate package\n", 100);
    script("command_run_server.sh", "Server bound to x\ntoken=" + secret + "\n");
    EXPECT_EQ(handle(STAT_DOWNLOAD), (Events{"INFO 准备下载服务包", "ERROR 服务启动失败"}));
    EXPECT_EQ(runsOf("command_run_server.sh"), 0u);
}

TEST_F(ServerStates, InstallAndDeployOnlyRunForTheirOwnMethod) {
    script("download_serverpackage.sh", "DEPLOYSUCCESS\n");
    script("dpkg_server.sh", "");
    EXPECT_EQ(handle(STAT_DOWNLOAD), (Events{"INFO 准备下载服务包"}));
    node.setInstallMethod("SOURCES");
    EXPECT_EQ(handle(STAT_DEPLOY, package()), (Events{"INFO 开始部署环境"}));
    EXPECT_EQ(runsOf("download_serverpackage.sh") + runsOf("dpkg_server.sh"), 0u);
}
