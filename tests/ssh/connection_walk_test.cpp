// The rest of a new user's road with the real client, its own X server and
// window manager and the ssh test host, driven only through the window: the
// local port of a running connection changed in the edit form and its old
// tunnel cleared, the connection opened again on the new port; a connection
// deleted from its row's menu, gone from "remote-config" and, after a restart,
// from the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ManagedDisplay.h"
#include "NewUserRoad.h"
#include "Screenshots.h"
#include "TestHost.h"
#include "Themes.h"
#include "TlsTestServer.h"

using namespace testsupport;
using namespace testsupport::layout;

namespace {

auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new TestHostEnvironment);
auto* const displayEnvironment = testing::AddGlobalTestEnvironment(new ManagedDisplayEnvironment);

// The edit form of the connection, with its package and browser rows shown.
constexpr int kEditOkY = formOkY(40 + 30);

class ConnectionWalk : public NewUserRoad {
protected:
    static void SetUpTestSuite() { initialize_themes(); }

    // The row's edit action, the new local port on the advanced tab, OK; the form's window.
    std::string changeLocalPort(int port) {
        client->clickRowButton(1, kEditX);
        std::string form = client->waitForOtherWindow();
        EXPECT_EQ(commandOutput("xdotool getwindowname " + form), "修改远程连接");
        client->clickIn(form, kAdvancedTabX, kTabY);
        client->setSpinner(form, kSpinnerX, kTransportY, port);
        client->shoot("connection_walk_edit");
        client->clickIn(form, kOkX, kEditOkY);
        return form;
    }

    // Whether the strip of the screen where the row would stand shows nothing but the page.
    bool rowIsBlank(int row) const {
        const std::string shot = client->shoot("connection_walk_row");
        const WindowGeometry g = client->geometry(main);
        const std::string strip = std::to_string(kRowWidth) + "x" + std::to_string(kRowHeight) + "+" +
                                  std::to_string(g.x + kRowX) + "+" + std::to_string(g.y + rowTop(row));
        return commandOutput("convert " + shot + " -crop " + strip + " +repage -format %k info:") == "1" &&
               pixelAt(shot, g.x + kStatusX, g.y + rowY(row)) == rgbText(darkPlusTheme.page_bg);
    }
};

}  // namespace

TEST_F(ConnectionWalk, TheLocalPortChangedWhileItRunsIsClearedAndTheNewPortServes) {
    LogTail log;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(addTestHostConnection());
    ASSERT_NO_FATAL_FAILURE(open(testHost().password()));
    ASSERT_NO_FATAL_FAILURE(expectPageLoaded(log, 1));
    const int oldPort = transport();
    ASSERT_GT(tunnelPid(oldPort), 0) << "no tunnel forwards port " << oldPort;
    const int newPort = closedPort();

    const std::string form = changeLocalPort(newPort);
    const std::string question = client->waitForOtherWindow(60, form);
    ASSERT_FALSE(question.empty()) << "no question to clear the tunnel";
    client->shoot("connection_walk_question");
    client->clickIn(question, kQuestionOkX, kDialogButtonY);
    EXPECT_TRUE(waitUntil([&] { return tunnelPid(oldPort) == 0; }, Seconds(30))) << "the old tunnel still runs";
    EXPECT_FALSE(localhostAccepts(oldPort)) << "the old port still answers";
    EXPECT_EQ(transport(), newPort) << connectionFile();
    client->shoot("connection_walk_cleared");

    ASSERT_NO_FATAL_FAILURE(open(testHost().password()));
    ASSERT_NO_FATAL_FAILURE(expectPageLoaded(log, 2));
    client->shoot("connection_walk_reopened");
    const std::string address = browser.openedPages().back().address();
    EXPECT_EQ(address.rfind("https://127.0.0.1:" + std::to_string(newPort) + "/?tkn=", 0), 0u) << address;
    EXPECT_GT(tunnelPid(newPort), 0) << "no tunnel forwards the new port";
    EXPECT_EQ(tunnelPid(oldPort), 0) << "a tunnel forwards the old port again";

    const std::string serverToken = token();
    ASSERT_GE(serverToken.size(), 16u);
    expectNoSecretLeft(log, {testHost().password(), serverToken});
}

TEST_F(ConnectionWalk, AConnectionDeletedFromTheMenuLeavesTheFileAndTheScreenForGood) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(addTestHostConnection());
    stop();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(client->rowShows(1, "unconnect.png", 5)) << "the added row is not shown after a restart";
    ASSERT_FALSE(rowIsBlank(1));

    client->chooseFromRowMenu(1, 2);
    const std::string confirm = client->waitForOtherWindow();
    ASSERT_EQ(commandOutput("xdotool getwindowname " + confirm), "确认删除");
    client->shoot("connection_walk_delete_confirm");
    client->clickIn(confirm, kConfirmOkX, kDialogButtonY);
    EXPECT_TRUE(waitUntil([&] { return connectionFile().find(testHost().host()) == std::string::npos; }, Seconds(30)))
        << connectionFile();
    EXPECT_EQ(connectionFile().rfind("Host 127.0.0.1\n", 0), 0u) << connectionFile();

    stop();
    ASSERT_NO_FATAL_FAILURE(start());
    client->moveTo(kRowMiddleX, rowY(12));
    ASSERT_TRUE(client->rowShows(0, "unconnect.png", 5)) << "no local row after the restart";
    client->shoot("connection_walk_deleted_restart");
    EXPECT_TRUE(rowIsBlank(1)) << "a second row is shown after the restart";
}
