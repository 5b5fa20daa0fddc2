// The road a new user walks with the real client, its own X server and window
// manager and the ssh test host, driven only through the window: a connection
// added through the form, opened with the password typed into the dialog, the
// page loaded by a real browser through the tunnel, the tunnel lost and opened
// again from the question; the same open with key login, for a key with a
// passphrase and one without; no secret left in the log or under HOME.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <ostream>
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
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(addTestHostConnection());
    EXPECT_NE(connectionFile().find("  InstallMethod LOCAL\n  DownloadPath " + packages.path() + "\n"),
              std::string::npos)
        << connectionFile();
    EXPECT_NE(connectionFile().find("  BrowserPath " + browser.path() + "\n"), std::string::npos) << connectionFile();
    ASSERT_NE(connectionFile().find("  Port " + std::to_string(testHost().port()) + "\n"), std::string::npos)
        << connectionFile();

    ASSERT_NO_FATAL_FAILURE(open(testHost().password()));
    ASSERT_NO_FATAL_FAILURE(expectPageLoaded(log, 1));
    client->shoot("first_connection_open");
    // The browser trusts the client's key alone and gets the address from an owner-only page.
    const std::vector<std::string> call = browser.calls().front();
    EXPECT_EQ(call[1].rfind("--ignore-certificate-errors-spki-list=", 0), 0u) << call[1];
    ASSERT_EQ(call.back().rfind("--app=file://" + home.path() + "/.vireo-ide-remote/open-", 0), 0u) << call.back();
    EXPECT_EQ(browser.openedPages().front().mode, 0600);
    const std::string address = "https://127.0.0.1:" + std::to_string(transport()) + "/?tkn=";
    ASSERT_EQ(browser.openedPages().front().address().rfind(address, 0), 0u) << browser.openedPages().front().text;
    EXPECT_EQ(shell("ps -eo args").find(token()), std::string::npos) << "a command line holds the token";

    const pid_t tunnel = tunnelPid(transport());
    ASSERT_GT(tunnel, 0) << "no tunnel forwards port " << transport();
    ASSERT_EQ(kill(tunnel, SIGKILL), 0);
    EXPECT_TRUE(statusBecomes("connecterror.png", 45)) << "the row never showed 连接异常";
    std::string question = client->waitForOtherWindow();
    ASSERT_FALSE(question.empty()) << "no question";
    // The question draws its title itself; the watcher that asked it logged its end.
    EXPECT_NE(log.text().find("in if active checkout errr2 usr:" + testHost().user()), std::string::npos);
    client->shoot("first_connection_lost");
    client->clickIn(question, kQuestionOkX, kDialogButtonY);
    ASSERT_TRUE(client->answerPassword(testHost().password())) << "no password dialog after Yes";
    ASSERT_NO_FATAL_FAILURE(expectPageLoaded(log, 2));

    const std::string serverToken = token();
    ASSERT_GE(serverToken.size(), 16u);
    expectNoSecretLeft(log, {testHost().password(), testHost().passphrase(), serverToken});
}

namespace {

struct KeyLogin {
    const char* name;
    const std::string& (TestHost::*key)() const;
    bool typesPassphrase;
};

void PrintTo(const KeyLogin& login, std::ostream* out) { *out << login.name; }

class KeyConnection : public FirstConnection, public ::testing::WithParamInterface<KeyLogin> {};

}  // namespace

// The open asks once, for the passphrase; a key without one is opened with the
// entry confirmed empty, and no command then waits for an askpass call that
// never comes.
TEST_P(KeyConnection, AKeyConnectionIsAddedAndOpenedWithOneAnswerLeavingNoSecret) {
    const std::string& key = (testHost().*GetParam().key)();
    LogTail log;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(addTestHostConnection(key));
    ASSERT_NE(connectionFile().find("  IsPasswdAut false\n  RSAPath " + key + "\n"), std::string::npos)
        << connectionFile();

    ASSERT_NO_FATAL_FAILURE(open(GetParam().typesPassphrase ? testHost().passphrase() : ""));
    ASSERT_NO_FATAL_FAILURE(expectPageLoaded(log, 1));
    client->shoot(std::string("first_connection_key_") + GetParam().name);
    EXPECT_EQ(log.text().find("send_passwd accept timeout"), std::string::npos) << "a command waited out the hand-off";

    const std::string serverToken = token();
    ASSERT_GE(serverToken.size(), 16u);
    expectNoSecretLeft(log, {testHost().passphrase(), serverToken});
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyConnection,
                         ::testing::Values(KeyLogin{"WithPassphrase", &TestHost::keyPass, true},
                                           KeyLogin{"WithoutPassphrase", &TestHost::keyPlain, false}),
                         [](const ::testing::TestParamInfo<KeyLogin>& info) { return std::string(info.param.name); });
