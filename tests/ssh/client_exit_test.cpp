// The real client ends with status 0 when its window closes while a
// connection worker waits for a command and a tunnel watcher still runs:
// nothing they use is destroyed under them (this program also runs in the
// sanitizer builds).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "HostCleanup.h"
#include "ManagedDisplay.h"
#include "RecordingProgram.h"
#include "RunningClient.h"
#include "ShellQuote.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "TlsTestServer.h"

using namespace testsupport;
using namespace testsupport::layout;

namespace {

auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new TestHostEnvironment);
auto* const displayEnvironment = testing::AddGlobalTestEnvironment(new ManagedDisplayEnvironment);

const std::string localUser = "tester";

class ClientExit : public ::testing::Test {
protected:
    void SetUp() override {
        chmod(stubs.path().c_str(), 0755);
        // While the hold file exists every wget waits: the worker's probe and the watcher's.
        writeFile(stubs.file("wget"),
                  "#!/bin/sh\nwhile [ -e " + shellQuote(hold()) + " ]; do touch " + shellQuote(stubs.file("waited")) +
                      "; sleep 0.1; done\nexec /usr/bin/wget \"$@\"\n",
                  0755);
        shell("cp " + shellQuote(SERVER_PACKAGE) + " " + shellQuote(packages.path()));
        shell("mkdir -p " + shellQuote(home.path() + "/.vireo-ide-remote"));
        writeFile(home.path() + "/.vireo-ide-remote/.config", "CloseAction:Close\n");
        writeFile(home.path() + "/.vireo-ide-remote/remote-config", connections());
    }

    void TearDown() override {
        unlink(hold().c_str());
        client.reset();
        clearTestHostConnection(localUser);
    }

    std::string hold() const { return stubs.file("hold"); }

    std::string connections() const {
        return "Host 127.0.0.1\n  HostName 127.0.0.1\n  User " + localUser + "\n  InstallMethod SOURCES\n" +
               "Host " + testHost().host() + "\n  HostName " + testHost().host() + "\n  User " + testHost().user() +
               "\n  InstallMethod LOCAL\n  DownloadPath " + packages.path() + "\n  IsDefaultBrowser false\n" +
               "  BrowserPath " + browser.path() + "\n  IsPasswdAut true\n  Port " +
               std::to_string(testHost().port()) + "\n  Transport " + std::to_string(closedPort()) + "\n";
    }

    void openRemoteRow() {
        client->clickRowButton(1, kOpenX);
        ASSERT_TRUE(client->answerPassword(testHost().password())) << "no password dialog";
    }

    TempDir home;
    TempDir stubs;
    TempDir packages;
    RecordingProgram browser;
    std::unique_ptr<RunningClient> client;
};

}  // namespace

TEST_F(ClientExit, ClosingWhileAWorkerAndAWatcherRunEndsWithZero) {
    client = std::make_unique<RunningClient>(std::map<std::string, std::string>{
        {"HOME", home.path()},
        {"USER", localUser},
        {"FC_LANG", "zh-cn"},
        {"PATH", stubs.path() + ":" + std::getenv("PATH")}});
    std::string window = client->waitForMainWindow();
    ASSERT_FALSE(window.empty());
    LogTail log;
    openRemoteRow();
    // The browser comes once the tunnel answers, and its watcher runs from then on.
    // A sanitizer build on a loaded machine takes minutes for it.
    ASSERT_TRUE(browser.waitForCalls(1, 180000)) << "no browser call; errors logged:\n" << log.errors();

    writeFile(hold(), "");
    openRemoteRow();
    ASSERT_TRUE(waitUntil([&] { return access(stubs.file("waited").c_str(), F_OK) == 0; }, Seconds(90)))
        << "the second worker never reached its probe; errors logged:\n" << log.errors();

    shell("xdotool windowfocus --sync " + window + " key Escape");
    int status = -1;
    ASSERT_TRUE(client->waitForExit(status, 60)) << "the client still runs after Escape";
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
