// The start command, the server socket path and the certificate copies put
// on the local target before a start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CommandRunner.h"
#include "ConfigManager.h"
#include "ManagerHome.h"
#include "ScopedVariable.h"
#include "ServerInfo.h"
#include "ShellQuote.h"

using testsupport::EventPipes;
using testsupport::LogTail;
using testsupport::ManagerHome;
using testsupport::readFile;
using testsupport::ScopedVariable;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const std::string session = "a94a8fe5ccb19ba61c4c0873d391e987982fbbd3";

// The words a shell makes of text; with twice, read again as a remote shell
// reads the words ssh joined with blanks.
std::vector<std::string> shellWords(const std::string& text, bool twice) {
    std::string line = "set -- " + text + (twice ? "; eval \"set -- $*\"" : "") + "; printf '%s\\n' \"$@\"";
    cmd_out out = executeCommand(line.c_str());
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t end; (end = out.output.find('\n', start)) != std::string::npos; start = end + 1)
        words.push_back(out.output.substr(start, end - start));
    return words;
}

int modeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

}  // namespace

TEST(StartCommand, WordsForTheLocalAndARemoteConnection) {
    struct Case {
        int port;
        bool isLocal;
        std::string rowId;
        std::string text;
    };
    const Case cases[] = {
        {8080, true, "tester@127.0.0.1",
         " ./scripts/command_run_server.sh  '" + session + "' 8080 true true 'tester@127.0.0.1'"},
        {0, false, "dev@10.0.0.5",
         " ./scripts/command_run_server.sh  '" + session + "' 0 true false ''\\''dev@10.0.0.5'\\'''"},
    };
    for (const Case& c : cases) {
        std::string command = ConfigManager::serverStartCommand(session, c.port, true, c.isLocal, c.rowId);
        EXPECT_EQ(command, c.text);
        std::vector<std::string> expected = {"./scripts/command_run_server.sh", session, std::to_string(c.port),
                                             "true", c.isLocal ? "true" : "false", c.rowId};
        EXPECT_EQ(shellWords(command, !c.isLocal), expected) << command;
    }
}

TEST(StartCommand, ARowIdWithShellCharactersReachesTheScriptAsOneWord) {
    const std::string rowId = "a b'$(touch x);`id`@h\"ost";
    for (bool isLocal : {true, false}) {
        std::vector<std::string> words =
            shellWords(ConfigManager::serverStartCommand(session, 0, true, isLocal, rowId), !isLocal);
        ASSERT_EQ(words.size(), 6u) << isLocal;
        EXPECT_EQ(words[5], rowId) << isLocal;
    }
}

TEST(ServerSocket, PathForRootAndForAnotherUser) {
    const std::pair<std::string, std::string> cases[] = {
        {"root", "/root/.vireo-ide-server/data/." + session + ".sock"},
        {"dev", "/home/dev/.vireo-ide-server/data/." + session + ".sock"},
        {"Root", "/home/Root/.vireo-ide-server/data/." + session + ".sock"},
        {"rooter", "/home/rooter/.vireo-ide-server/data/." + session + ".sock"},
    };
    for (const auto& [user, path] : cases) EXPECT_EQ(ConfigManager::serverSocketPath(user, session), path) << user;
}

// The host's home, where it said one, whatever it holds; the form above only where it said nothing.
TEST(ServerSocket, PathUnderTheHomeTheHostReported) {
    const std::string home = "/data/my home \xc3\xa9";
    EXPECT_EQ(ConfigManager::serverSocketPath("dev", session, home), home + "/.vireo-ide-server/data/." + session + ".sock");
    EXPECT_EQ(ConfigManager::serverSocketPath("dev", session, ""), ConfigManager::serverSocketPath("dev", session));
}

// What the status line's home field gives: a byte for each "%" and two hex
// digits; nothing for a relative path, a control byte or a broken escape.
TEST(ServerSocket, ReportedHomeIsAnAbsolutePathWithoutControlBytes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/users/u", "/users/u"},
        {"/data/my%20home%2C%7Bx%7D%C3%A9", "/data/my home,{x}\xc3\xa9"},
        {"%2Fsrv%2Fu", "/srv/u"},
        {"", ""},
        {"home/u", ""},
        {"/home/u%0Aisrunning:1", ""},
        {"/home/u%7F", ""},
        {"/home/u\t", ""},
        {"/home/u%2", ""},
        {"/home/u%zz", ""},
        {"/home/u%2f", ""},
    };
    for (const auto& [encoded, home] : cases) EXPECT_EQ(reportedHome(encoded), home) << encoded;
}

class LocalStartCopies : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.manager()->initconfig());
        serverDir = home.file(".vireo-ide-server/");
    }

    std::string start() {
        return home.manager()->Command_Run_Server("tester", "127.0.0.1", 8080, session, true, nullptr, "");
    }

    ManagerHome home;
    std::string serverDir;
};

TEST_F(LocalStartCopies, KeyAndCertificateGoIntoTheServerDirectory) {
    ASSERT_EQ(mkdir(serverDir.c_str(), 0755), 0);
    EXPECT_EQ(start(), ConfigManager::serverStartCommand(session, 8080, true, true, "tester@127.0.0.1"));
    std::string key = readFile(home.configDir() + "vireoideteam.key");
    ASSERT_NE(key.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    EXPECT_EQ(readFile(serverDir + ".vireoideteam." + session + ".key"), key);
    EXPECT_EQ(modeOf(serverDir + ".vireoideteam." + session + ".key"), 0600);
    EXPECT_EQ(readFile(serverDir + ".vireoideteam." + session + ".pem"), readFile(home.configDir() + "vireoideteam.pem"));
}

TEST_F(LocalStartCopies, NoCertificateGoesOutWhenTheKeyCannotBeCopied) {
    // cp does not write through a link that leads nowhere.
    ASSERT_EQ(mkdir(serverDir.c_str(), 0755), 0);
    ASSERT_EQ(symlink("/nonexistent/vireoideteam.key", (serverDir + ".vireoideteam." + session + ".key").c_str()), 0);
    LogTail log;
    EventPipes pipes;
    EXPECT_EQ(start(), "");
    EXPECT_NE(log.text().find("拷贝证书失败"), std::string::npos);
    EXPECT_EQ(pipes.events(), std::vector<std::string>{"ERROR 拷贝证书失败"});
    EXPECT_EQ(modeOf(serverDir + ".vireoideteam." + session + ".pem"), -1);
}

TEST_F(LocalStartCopies, WithoutTheServerDirectoryNothingStarts) {
    EXPECT_EQ(start(), "");
    EXPECT_EQ(modeOf(serverDir), -1);
}

// A remote deployment with stand-ins for ssh and scp: each asks for the
// password as the real ones do once they reach the host; ssh names the
// private directory when asked to make one, and ends the install fed to
// 'bash -s' with the case's words and exit status, as the host's bash did.
class RemoteInstall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.manager()->initconfig());
        node.setRSAMethod(true);
        node.setArch("x86_64");
        writeFile(package, "not a real package");
        writeFile(standIns.file("scp"), "#!/bin/sh\n" + kAsks, 0755);
    }

    int deploy(const std::string& says, int exitStatus) {
        writeFile(standIns.file("ssh"),
                  "#!/bin/sh\n" + kAsks +
                      "case \"$*\" in\n"
                      "*' bash -s make') echo /tmp/vireo-ide-server-copy.AAAAAAAAAA ;;\n"
                      "*'bash -s'*) printf '%s' " + shellQuote(says) + " >&2; exit " +
                      std::to_string(exitStatus) + " ;;\n"
                      "esac\n",
                  0755);
        return home.manager()->deploy_pkg("dev", "127.0.0.2", &node, "pw", "0.1.5", package);
    }

    const std::string kAsks = "[ ! -S \"$MYSOCKPATH\" ] || \"$SSH_ASKPASS\" >/dev/null 2>&1\n";
    ManagerHome home;
    TempDir standIns;
    ScopedVariable path{"PATH", standIns.path() + ":" + std::getenv("PATH")};
    std::string package = standIns.file("vireo-ide-server_0.1.5_x86_64.tar.gz");
    ConnectNode node{"dev", "127.0.0.2", 40000};
    EventPipes pipes;
};

// The install's exit status decides, whatever it printed: a bash error ends
// it without the script's own line, and a host's start files may talk.
TEST_F(RemoteInstall, TheInstallsExitStatusDecides) {
    const std::vector<std::string> failed{"INFO 部署服务失败", "UPDATESTAT UNCONNECTED dev@127.0.0.2"};
    struct Case {
        std::string says;
        int exitStatus;
        bool installed;
    };
    const Case cases[] = {
        {"bash: line 14: HOME: unbound variable\n", 1, false},
        {"bash: line 3: tar: command not found\n", 127, false},
        {"dpkg_server: cannot unpack /tmp/vireo-ide-server-copy.AAAAAAAAAA/p.tar.gz\n", 1, false},
        {"", 0, true},
        {"Welcome to the build farm\n", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        LogTail log;
        EXPECT_EQ(deploy(c.says, c.exitStatus), c.installed ? 0 : -1);
        EXPECT_EQ(pipes.events(), c.installed ? std::vector<std::string>{} : failed);
        EXPECT_EQ(log.text().find("[LOG_LEVEL_ERROR] 部署失败:" + c.says) != std::string::npos, !c.installed)
            << log.text();
    }
}
