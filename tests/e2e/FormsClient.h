#pragma once
// The real client with a HOME of its own under the test program's X server
// and window manager, its forms and dialogs found and driven with xdotool as
// a person would, and judged by screenshots and "remote-config".

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "RunningClient.h"
#include "Screenshots.h"
#include "TestSupport.h"
#include "Themes.h"

// Main window: the sidebar and the settings page.
constexpr int kManageX = 6 + 19, kManageY = 49 + 19;
constexpr int kSettingsX = 6 + 19, kSettingsY = 107 + 19;
constexpr int kDarkX = 51 + 302 + 14, kLightX = 51 + 450 + 14, kThemeY = 36 + 156 + 14;
constexpr int kExitX = 51 + 402 + 50, kExitY = 36 + 506 + 14;
// The forms' title bar, tabs and cancel button, in their own window's coordinates.
constexpr int kTitleX = 300, kTitleY = 20;
constexpr int kBasicTabX = 34 + 38;
constexpr int kCancelX = 200 + 34;

class FormsClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initialize_themes(); }
    void TearDown() override { client.reset(); }

    void start() {
        client = std::make_unique<testsupport::RunningClient>(
            std::map<std::string, std::string>{{"HOME", home.path()}, {"USER", "tester"}, {"FC_LANG", "zh-cn"}});
        main = client->waitForMainWindow();
        ASSERT_FALSE(main.empty()) << "no main window";
    }
    std::string connectionFile() const { return testsupport::readFile(home.path() + "/.vireo-ide-remote/remote-config"); }
    bool fileHolds(const std::string& text) const { return connectionFile().find(text) != std::string::npos; }
    // Adds devuser@127.0.0.2 through the add form; its row is the second.
    void addConnection() {
        using namespace testsupport::layout;
        client->clickAt(kAddX, kAddY);
        std::string form = client->waitForOtherWindow();
        ASSERT_FALSE(form.empty()) << "no add form";
        client->typeIn(form, kFieldX, kHostY, "127.0.0.2");
        client->typeIn(form, kFieldX, kUserY, "devuser");
        client->clickIn(form, kOkX, formOkY());
        ASSERT_TRUE(testsupport::waitUntil([&] { return fileHolds("  User devuser\n"); }, testsupport::Seconds(30))) << connectionFile();
    }
    // Drags a form by its title bar so that its corner lands at main-window (x, y).
    void dragTo(const std::string& form, int x, int y) {
        testsupport::WindowGeometry from = client->geometry(form), to = client->geometry(main);
        const int dx = to.x + x - from.x, dy = to.y + y - from.y;
        testsupport::shell("xdotool mousemove --window " + form + " " + std::to_string(kTitleX) + " " +
                           std::to_string(kTitleY) + " mousedown 1 sleep 0.2 mousemove_relative -- " +
                           std::to_string(dx / 2) + " " + std::to_string(dy / 2) +
                           " sleep 0.2 mousemove_relative -- " + std::to_string(dx - dx / 2) + " " +
                           std::to_string(dy - dy / 2) + " sleep 0.2 mouseup 1");
    }
    // Takes the pointer off every form and button: the screen's bottom right corner.
    void pointerAway() { testsupport::shell("xdotool mousemove 1270 1015"); }
    // Screenshots until good holds for one (a loaded machine draws late), at most 15 s; the last one.
    std::string settledShot(const std::string& name, const std::function<bool(const std::string&)>& good) {
        std::string shot;
        testsupport::waitUntil([&] {
            shot = client->shoot(name);
            return good(shot);
        }, testsupport::Seconds(15));
        return shot;
    }
    std::string formPixel(const std::string& shot, const std::string& form, int x, int y) {
        testsupport::WindowGeometry g = client->geometry(form);
        return testsupport::pixelAt(shot, g.x + x, g.y + y);
    }
    std::string mainPixel(const std::string& shot, int x, int y) {
        testsupport::WindowGeometry g = client->geometry(main);
        return testsupport::pixelAt(shot, g.x + x, g.y + y);
    }

    testsupport::TempDir home;
    std::unique_ptr<testsupport::RunningClient> client;
    std::string main;
};
