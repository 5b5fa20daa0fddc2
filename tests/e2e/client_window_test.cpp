// The real client under its own X server and window manager, driven as a
// person would: judged by the screen, the files under HOME and the browser.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ManagedDisplay.h"
#include "RecordingProgram.h"
#include "RunningClient.h"
#include "Screenshots.h"
#include "ShellQuote.h"
#include "TestSupport.h"
#include "TlsTestServer.h"

using namespace testsupport;

namespace {

using namespace testsupport::layout;
const int kRowY = rowY(0);

// Registered during static initialization, so gtest sets it up before the first test and tears it
// down after the last.
auto* const displayEnvironment = testing::AddGlobalTestEnvironment(new ManagedDisplayEnvironment);

class ClientWindow : public ::testing::Test {
protected:
    void TearDown() override {
        // The client ends before the clear script runs against this test's HOME; the script's
        // output and status are ignored.
        client.reset();
        shell("HOME=" + shellQuote(home.path()) + " ./scripts/clear_connect_server.sh >/dev/null 2>&1");
    }

    std::string configFile(const std::string& name) const { return home.path() + "/.vireo-ide-remote/" + name; }

    void start(const std::map<std::string, std::string>& overrides = {}) {
        std::map<std::string, std::string> variables{{"HOME", home.path()}, {"USER", "tester"}, {"FC_LANG", "zh-cn"}};
        // An override replaces the default of the same name: {"HOME", ""} leaves HOME mapped to an
        // empty string.
        for (const auto& [name, value] : overrides) variables[name] = value;
        client = std::make_unique<RunningClient>(variables);
    }

    std::string startAndFindWindow() {
        start();
        std::string window = client->waitForMainWindow();
        // EXPECT rather than ASSERT, so the test goes on and gets the empty id back; callers
        // assert on it themselves.
        EXPECT_FALSE(window.empty()) << "no main window";
        return window;
    }

    // The local row set to deploy the stand-in package and open the wrapper.
    void writeLocalRecord(int port) {
        shell("mkdir -p " + shellQuote(home.path() + "/.vireo-ide-remote") + " " + shellQuote(packages.path()));
        shell("cp " + shellQuote(SERVER_PACKAGE) + " " + shellQuote(packages.path()));
        // The package copied above sits in the DownloadPath directory, the recording program is
        // the BrowserPath, and the given port is the Transport the browser address must carry.
        writeFile(configFile("remote-config"), "Host 127.0.0.1\n  HostName 127.0.0.1\n  User tester\n"
                                               "  InstallMethod LOCAL\n  DownloadPath " + packages.path() +
                                                   "\n  IsDefaultBrowser false\n  BrowserPath " + browser.path() +
                                                   "\n  IsPasswdAut true\n  Port 22\n  Transport " +
                                                   std::to_string(port) + "\n  Compression false\n  X11 false\n");
    }

    // Waits on row 0 only, up to 30 seconds unless told otherwise.
    bool statusBecomes(const std::string& icon, double seconds = 30) { return client->rowShows(0, icon, seconds); }

    // Remote rows u0, u1, ... that ask for a password; the client puts the local row above them.
    void writePasswordRows(int count) {
        shell("mkdir -p " + shellQuote(home.path() + "/.vireo-ide-remote"));
        std::string rows;
        for (int i = 0; i < count; ++i)
            rows += "Host u" + std::to_string(i) + "@127.0.0.2\n  HostName 127.0.0.2\n  User u" + std::to_string(i) +
                    "\n  InstallMethod SOURCES\n  IsPasswdAut true\n  Port 22\n";
        writeFile(configFile("remote-config"), rows);
    }

    // Deletes the row through its button and its confirmation, which leaves the toast "连接删除成功".
    void deleteRow(int row, const std::string& user) {
        client->clickRowButton(row, kDeleteX);
        std::string confirm = client->waitForOtherWindow();
        ASSERT_FALSE(confirm.empty()) << "no confirmation";
        client->clickIn(confirm, kConfirmOkX, kDialogButtonY);
        // The trailing newline keeps the match exact: deleting u1 looks for "User u1\n", which a
        // remaining "User u10\n" does not contain.
        ASSERT_TRUE(waitUntil([&] { return readFile(configFile("remote-config")).find("User " + user + "\n") == std::string::npos; },
                              Seconds(30)));
    }

    bool windowListed(const std::string& window) const {
        const std::string list = shell("xprop -root _NET_CLIENT_LIST 2>/dev/null");
        // Each hex id in the root's client list is turned into decimal before comparing:
        // "0x2a00003" becomes "44040195".
        for (size_t at = list.find("0x"); at != std::string::npos; at = list.find("0x", at + 1))
            if (std::to_string(std::strtoul(list.c_str() + at, nullptr, 16)) == window) return true;
        return false;
    }

    TempDir home;
    TempDir packages;
    RecordingProgram browser;
    std::unique_ptr<RunningClient> client;
};

}  // namespace

TEST_F(ClientWindow, FirstStartShowsOneWindowWithTheLocalRowAndWritesItsBlock) {
    std::string window = startAndFindWindow();
    ASSERT_FALSE(window.empty());
    // Counts visible windows whose title is exactly the client's: only one may exist.
    EXPECT_EQ(commandOutput("xdotool search --onlyvisible --name '^Vireo-IDE Web Client$' | wc -l"), "1");
    WindowGeometry g = client->geometry(window);
    EXPECT_EQ(g.w, 968);
    EXPECT_EQ(g.h, 650);
    EXPECT_TRUE(client->rowShows(0, "unconnect.png", 5));
    client->shoot("client-first-start");
    std::string connections = readFile(configFile("remote-config"));
    // rfind at 0 returning 0 means the file begins with this block, as the first row.
    EXPECT_EQ(connections.rfind("Host 127.0.0.1\n  HostName 127.0.0.1\n  User tester\n  InstallMethod SOURCES\n", 0), 0u)
        << connections;
    EXPECT_NE(connections.find("  Transport "), std::string::npos);
}

TEST_F(ClientWindow, WithoutHomeItSaysSoAndEndsWithZero) {
    start({{"HOME", ""}});
    std::string box = client->waitForOtherWindow();
    ASSERT_FALSE(box.empty()) << "no message box";
    client->shoot("client-no-home");
    EXPECT_TRUE(commandOutput("xdotool search --onlyvisible --name '^Vireo-IDE Web Client$'").empty());
    // The message box is focused before Return is sent, so the key reaches it rather than whatever
    // had focus.
    shell("xdotool windowfocus --sync " + box + " key Return");
    int status = -1;
    ASSERT_TRUE(client->waitForExit(status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ClientWindow, HoveringTheRowShowsItsButtons) {
    ASSERT_FALSE(startAndFindWindow().empty());
    const std::string before = client->pixel(kOpenX, kRowY);
    client->moveTo(kRowMiddleX, kRowY);
    // Gives the client time to redraw the row before its pixel is compared.
    usleep(300000);
    EXPECT_NE(client->pixel(kOpenX, kRowY), before);
    client->shoot("client-row-hover");
    // y 400 lies off the row, so its buttons must hide again and the pixel return to its first
    // colour.
    client->moveTo(kRowMiddleX, 400);
    usleep(300000);
    EXPECT_EQ(client->pixel(kOpenX, kRowY), before);
}

TEST_F(ClientWindow, OpeningTheLocalRowStartsTheServerAndTheBrowserAndClearingStopsIt) {
    // The row's Transport, so the browser address and the listening check below both name this
    // port.
    const int port = closedPort();
    writeLocalRecord(port);
    ASSERT_FALSE(startAndFindWindow().empty());
    client->clickRowButton(0, kOpenX);
    ASSERT_TRUE(browser.waitForCalls(1, 60000));
    EXPECT_EQ(browser.openedPages()[0].address().rfind("https://127.0.0.1:" + std::to_string(port) + "/?tkn=", 0), 0u)
        << browser.openedPages()[0].text;
    EXPECT_TRUE(statusBecomes("connected.png"));
    client->shoot("client-local-open");

    const std::string connections = readFile(configFile("remote-config"));
    client->clickAt(kRefreshX, kRefreshY);
    EXPECT_TRUE(statusBecomes("connected.png", 10)) << "the refresh finds the server on the row's port";
    // A refresh that finds the server running leaves the connection file byte for byte unchanged.
    EXPECT_EQ(readFile(configFile("remote-config")), connections);

    client->moveTo(kRowMiddleX, kRowY);
    client->clickAt(kClearX, kRowY);
    std::string question = client->waitForOtherWindow();
    ASSERT_FALSE(question.empty()) << "no clearing question";
    client->shoot("client-clear-question");
    client->clickIn(question, kQuestionOkX, kDialogButtonY);
    EXPECT_TRUE(statusBecomes("unconnect.png", 30));
    client->shoot("client-cleared");
    // grep -c prints 0 when no listening socket on the port is left after the clear.
    EXPECT_TRUE(commandOutput("ss -ltn | grep -c ':" + std::to_string(port) + " '") == "0");
}

TEST_F(ClientWindow, DeletingThroughTheMenuAsksAndRemovesTheBlock) {
    ASSERT_FALSE(startAndFindWindow().empty());
    ASSERT_NE(readFile(configFile("remote-config")).find("Host 127.0.0.1"), std::string::npos);
    client->chooseFromRowMenu(0, 2);
    std::string confirm = client->waitForOtherWindow();
    ASSERT_FALSE(confirm.empty()) << "no confirmation";
    EXPECT_EQ(commandOutput("xdotool getwindowname " + confirm), "确认删除");
    client->shoot("client-delete-confirm");
    client->clickIn(confirm, kConfirmOkX, kDialogButtonY);
    waitUntil([&] { return readFile(configFile("remote-config")).find("Host 127.0.0.1") == std::string::npos; }, Seconds(30));
    // The local row was the only one, so removing its block leaves an empty file.
    EXPECT_EQ(readFile(configFile("remote-config")), "");
    client->shoot("client-deleted");
}

namespace {
// The bullets drawn along the middle of the password entry of the dialog in a
// screenshot: bright dots on a row that the row above them leaves dark (the
// cursor is bright on both).
int bulletsIn(const std::string& shot, const WindowGeometry& dialog) {
    // The entry is sampled one pixel column at a time across its width, at its middle row and 6
    // pixels above.
    const int y = dialog.y + kPasswordInputY, left = dialog.x + 144 + 2, width = 316;
    std::vector<std::pair<int, int>> points;
    for (int x = left; x < left + width; ++x) {
        points.emplace_back(x, y);
        points.emplace_back(x, y - 6);
    }
    const std::vector<std::string> colours = pixelsAt(shot, points);
    // Bright when the first integer after the first '(' of the colour text exceeds 128.
    auto bright = [](const std::string& colour) { return std::atoi(colour.c_str() + colour.find('(') + 1) > 128; };
    int bullets = 0;
    bool inBullet = false;
    // Even entries hold the middle row and odd ones the row above; consecutive dot columns count
    // as one bullet, so the pattern dot, dot, gap, dot gives 2.
    for (size_t i = 0; i < colours.size(); i += 2) {
        const bool dot = bright(colours[i]) && !bright(colours[i + 1]);
        if (dot && !inBullet) ++bullets;
        inBullet = dot;
    }
    return bullets;
}
}  // namespace

// Typed at once, without a click into the entry, while the toast of a delete
// still shows and the main window changes under the pointer: each time,
// whether or not the window manager has handed the dialog the X focus yet,
// every key reaches the entry and Enter confirms it.
TEST_F(ClientWindow, APasswordTypedAtOnceIntoTheDialogReachesItsEntryWithAToastShowing) {
    constexpr int kRounds = 8;
    const std::string password = "secret12";
    // Each round deletes the row it opens at row 1: after deleting u7 in the last round, u8 to u11
    // still fill rows 1 to 4 for the pointer to cross.
    writePasswordRows(kRounds + 4);
    ASSERT_FALSE(startAndFindWindow().empty());
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(deleteRow(1, "u" + std::to_string(round)));
        client->clickRowButton(1, kOpenX);
        const std::string dialog = client->waitForOtherWindow(30);
        ASSERT_FALSE(dialog.empty()) << "no password dialog";
        // Half of it, then the pointer crosses two rows of the main window,
        // whose buttons show and hide again, then the other half.
        shell("xdotool type --delay 20 " + password.substr(0, 4));
        for (int row = 2; row <= 4; ++row) {
            client->moveTo(kRowX + 60, rowY(row));
            usleep(200000);
        }
        shell("xdotool type --delay 20 " + password.substr(4));
        usleep(300000);
        const std::string typed = client->shoot("client-password-typed-" + std::to_string(round));
        // All 8 characters must show as bullets, none lost to the focus change.
        EXPECT_EQ(bulletsIn(typed, client->geometry(dialog)), static_cast<int>(password.size())) << typed;
        shell("xdotool key Return");
        const bool closed = waitUntil([&] { return !windowListed(dialog); }, Seconds(10));
        EXPECT_TRUE(closed) << "the dialog stayed open: " << client->shoot("client-password-lost-" + std::to_string(round));
        // A dialog that stayed open is closed with Escape so the next round starts without it, and
        // the assert below still requires it gone.
        if (!closed) shell("xdotool windowfocus --sync " + dialog + " key Escape");
        ASSERT_TRUE(waitUntil([&] { return !windowListed(dialog); }, Seconds(10)));
    }
}

TEST_F(ClientWindow, EscapeClosesAsTheCloseButtonDoesAndTheProgramEndsWithZero) {
    shell("mkdir -p " + shellQuote(home.path() + "/.vireo-ide-remote"));
    // The client starts with this setting in place, and the test expects Escape alone to end it
    // with status 0.
    writeFile(configFile(".config"), "CloseAction:Close\n");
    std::string window = startAndFindWindow();
    ASSERT_FALSE(window.empty());
    shell("xdotool windowfocus --sync " + window + " key Escape");
    int status = -1;
    ASSERT_TRUE(client->waitForExit(status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
