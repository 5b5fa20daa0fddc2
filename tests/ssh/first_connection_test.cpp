// The road a new user walks with the real client, its own X server and window
// manager and the ssh test host, driven only through the window: a connection
// added through the form, opened with the password typed into the dialog, the
// page loaded by a real browser through the tunnel, the tunnel lost and opened
// again from the question; no secret left in the log or under HOME.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ManagedDisplay.h"
#include "NewUserRoad.h"
#include "TestHost.h"

using namespace testsupport;
using namespace testsupport::layout;

namespace {

auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new TestHostEnvironment);
auto* const displayEnvironment = testing::AddGlobalTestEnvironment(new ManagedDisplayEnvironment);

using FirstConnection = NewUserRoad;

}  // namespace

TEST_F(FirstConnection, APasswordConnectionIsAddedOpenedLostAndOpenedAgainLeavingNoSecret) {
    LogTail log;
    start();
    addTestHostConnection();
    EXPECT_NE(connectionFile().find("  InstallMethod LOCAL\n  DownloadPath " + packages.path() + "\n"),
              std::string::npos)
        << connectionFile();
    EXPECT_NE(connectionFile().find("  BrowserPath " + browser.path() + "\n"), std::string::npos) << connectionFile();
    ASSERT_NE(connectionFile().find("  Port " + std::to_string(testHost().port()) + "\n"), std::string::npos)
        << connectionFile();

    open();
    ASSERT_TRUE(browser.waitForCalls(1, 120000)) << "no browser call";
    EXPECT_TRUE(statusBecomes("connected.png", 10)) << "the row never showed 连接成功";
    client->shoot("first_connection_open");
    const std::vector<std::string> call = browser.calls().front();
    for (const std::string option : {"--allow-insecure-localhost", "--ignore-certificate-errors"})
        EXPECT_NE(std::find(call.begin(), call.end(), option), call.end()) << option;
    const std::string address = "--app=https://localhost:" + std::to_string(transport()) + "/?tkn=";
    ASSERT_EQ(call.back().rfind(address, 0), 0u) << call.back();
    std::vector<std::string> loaded = pages(1);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_NE(loaded[0].find("<h1>Vireo-IDE</h1>"), std::string::npos) << loaded[0];

    const pid_t tunnel = tunnelPid(transport());
    ASSERT_GT(tunnel, 0) << "no tunnel forwards port " << transport();
    ASSERT_EQ(kill(tunnel, SIGKILL), 0);
    EXPECT_TRUE(statusBecomes("connecterror.png", 45)) << "the row never showed 连接异常";
    std::string question = client->waitForOtherWindow(10);
    ASSERT_FALSE(question.empty()) << "no question";
    // The question draws its title itself; the watcher that asked it logged its end.
    EXPECT_NE(log.text().find("in if active checkout errr2 usr:" + testHost().user()), std::string::npos);
    client->shoot("first_connection_lost");
    client->clickIn(question, kQuestionOkX, kDialogButtonY);
    ASSERT_TRUE(client->answerPassword(testHost().password())) << "no password dialog after Yes";
    ASSERT_TRUE(browser.waitForCalls(2, 120000)) << "no second browser call";
    EXPECT_TRUE(statusBecomes("connected.png", 10)) << "the row never showed 连接成功 again";
    loaded = pages(2);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_NE(loaded[1].find("<h1>Vireo-IDE</h1>"), std::string::npos) << loaded[1];

    const std::string serverToken = token();
    ASSERT_GE(serverToken.size(), 16u);
    for (const std::string& secret : {testHost().password(), testHost().passphrase(), serverToken}) {
        EXPECT_EQ(log.text().find(secret), std::string::npos) << "the log holds a secret";
        EXPECT_EQ(homeFilesHolding(secret), "") << "files under HOME hold a secret";
    }
}
