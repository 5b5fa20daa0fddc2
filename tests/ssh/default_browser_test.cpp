// An ordinary user (not root) whose default browser is Debian's chromium, set
// through xdg-settings, opens a test-host row in the real client: the client
// finds chromium through its desktop entry, and chromium's application window
// shows the server's page through the tunnel, judged on the screen. No
// process's command line holds the token, and the page that sent chromium on
// is gone once chromium has read it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "DesktopUser.h"
#include "ManagedDisplay.h"
#include "NewUserRoad.h"
#include "Screenshots.h"
#include "ShellQuote.h"
#include "TestHost.h"

using namespace testsupport;

namespace {

auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new TestHostEnvironment);
auto* const displayEnvironment = testing::AddGlobalTestEnvironment(new ManagedDisplayEnvironment);

class DefaultBrowser : public NewUserRoad {
protected:
    void TearDown() override {
        NewUserRoad::TearDown();
        chromiumUser.reset();
    }

    std::unique_ptr<DesktopUser> chromiumUser = std::make_unique<DesktopUser>();
};

// Dark pixels of the page's heading at the window's left, below the bar in
// which chromium names the pin option; its error pages draw nothing there.
// None when the shot could not be read.
int headingPixels(const std::string& shot) {
    std::string count = commandOutput("convert " + shellQuote(shot) +
                                      " -crop 200x70+0+60 -threshold 50% -negate -format '%[fx:int(mean*w*h)]' info:");
    return count.empty() || count.find_first_not_of("0123456789\n") != std::string::npos ? 0 : std::stoi(count);
}

}  // namespace

TEST_F(DefaultBrowser, ChromiumShowsTheServersPageThroughTheTunnelForAnOrdinaryUser) {
    const DesktopUser& user = *chromiumUser;
    ASSERT_EQ(user.run("xdg-settings set default-web-browser chromium.desktop; xdg-settings get default-web-browser"),
              "chromium.desktop\n");
    LogTail log(user.home());
    ASSERT_NO_FATAL_FAILURE(startAs(user));
    ASSERT_NO_FATAL_FAILURE(addTestHostConnection("", false));
    EXPECT_NE(connectionFile().find("  IsDefaultBrowser true\n"), std::string::npos) << connectionFile();
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(open(testHost().password()));

    // The application window takes the page's title.
    std::string window;
    ASSERT_TRUE(waitUntil([&] {
        window = commandOutput("xdotool search --onlyvisible --name '^Vireo-IDE$' 2>/dev/null | head -n 1");
        return !window.empty();
    }, Seconds(180))) << "no window shows the server's page; errors logged:\n"
        << log.errors() << "\nwindows:\n"
        << commandOutput("xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null");
    const std::string shot = artefactPath("default_browser_page", "png");
    // The page's first frame may follow its title.
    EXPECT_TRUE(waitUntil([&] {
        shell("import -window " + window + " " + shellQuote(shot));
        return headingPixels(shot) > 300 && pixelAt(shot, 400, 300) == "srgb(255,255,255)";
    }, Seconds(30))) << shot;
    client->shoot("default_browser_screen");

    const std::string token = commandOutput("cat " + shellQuote(testHost().home()) + "/.vireo-ide-server/data/.*.token");
    ASSERT_GE(token.size(), 16u);
    EXPECT_EQ(shell("ps -eo args").find(token), std::string::npos) << "a command line holds the token";
    const auto windowAfter = std::chrono::steady_clock::now() - opened;

    // The client's own log, where it tells when it keeps the page.
    ASSERT_NE(log.text().find("Open connect option " + testHost().user()), std::string::npos)
        << "the client's log is not among those the test reads";
    // The client watches the page for a minute, then keeps it for the next
    // open: only a chromium that came later than that may leave it behind.
    const std::string kept = "redirect page not read, kept for the next open:";
    bool gone = false;
    EXPECT_TRUE(waitUntil([&] {
        gone = shell("ls " + shellQuote(user.home() + "/.vireo-ide-remote")).find("open-") == std::string::npos;
        return gone || log.text().find(kept) != std::string::npos;
    }, Seconds(90))) << "the page that sent chromium on is still there, and the client does not say it kept it";
    if (!gone) {
        EXPECT_GT(windowAfter, std::chrono::seconds(60))
            << "chromium showed the page within the client's minute, but the client did not see it read";
    }
}
