// The forms and dialogs of the real client as a person meets them under
// openbox: what a tab switch leaves on the screen, where the dialogs open
// and under which names, and what a theme switch shows compared with a
// fresh start in that theme.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FormsClient.h"
#include "ManagedDisplay.h"
#include "Screenshots.h"
#include "TestSupport.h"
#include "Themes.h"

using namespace testsupport;
using namespace testsupport::layout;

namespace {

auto* const displayEnvironment = testing::AddGlobalTestEnvironment(new ManagedDisplayEnvironment);

constexpr int kScreenW = 1280, kScreenH = 1024;
constexpr int kFormW = 550, kFormH = 420;
constexpr int kConfirmCancelX = 127 + 34, kQuestionCancelX = 210 + 20;
constexpr int kBesidePagesX = 537, kBesidePagesY = 300;

// A person pauses between two clicks longer than a button's 0.5 s colour restore.
void personsPause() { shell("sleep 1"); }

class FormsLook : public FormsClient {
protected:
    // What is wrong with the form as shot: "" when every control is drawn whole.
    std::string faults(const std::string& shot, const std::string& form, const PlusTheme& theme, bool advanced) {
        const WindowGeometry g = client->geometry(form);
        const auto count = [&](int x, int y, int w, int h, Fl_Color c) {
            return pixelsOf(shot, g.x + x, g.y + y, w, h, c, 15);
        };
        const std::vector<std::string> at =
            pixelsAt(shot, {{g.x + 290, g.y + 370}, {g.x + 280, g.y + 380}, {g.x + 200, g.y + 380}, {g.x + 480, g.y + 130}});
        std::string found;
        if (at[0] != rgbText(theme.ok_button)) found += " OK background;";
        if (at[1] != rgbText(theme.ok_button_border)) found += " OK border;";
        if (at[2] != rgbText(theme.cancel_button_border)) found += " cancel border;";
        if (count(201, 366, 66, 26, theme.cancel_button_label) < 5) found += " cancel label;";
        // The lower half of each tab's label.
        if (count(34, 73, 76, 12, theme.tab_label) < 3) found += " first tab label;";
        if (count(120, 73, 76, 12, theme.tab_label) < 3) found += " second tab label;";
        if (advanced) {
            if (count(14, 110, 14, 85, theme.required_mark) != 0) found += " marks left of port: and Transport:;";
            if (at[3] != rgbText(theme.form_bg)) found += " basic page's field;";
        }
        return found;
    }
    // Both ways between the tabs of the shown form; the shots keep name.
    void switchTabsBothWays(const std::string& form, const PlusTheme& theme, const std::string& name) {
        pointerAway();
        const std::string first = client->shoot(name + "_first");
        ASSERT_EQ(faults(first, form, theme, false), "") << "as shown";
        client->clickIn(form, kAdvancedTabX, kTabY);
        pointerAway();
        const std::string advanced = settledShot(name + "_to_advanced", [&](const std::string& shot) {
            return faults(shot, form, theme, true).empty();
        });
        EXPECT_EQ(faults(advanced, form, theme, true), "") << name << " after the switch to 高级配置";
        client->clickIn(form, kBasicTabX, kTabY);
        pointerAway();
        const WindowGeometry g = client->geometry(form);
        const auto unchanged = [&](const std::string& shot) {
            return differingPixels(first, shot, g.x, g.y, kFormW, kFormH) == 0;
        };
        const std::string back = settledShot(name + "_back_to_basic", unchanged);
        EXPECT_EQ(faults(back, form, theme, false), "") << name << " after the switch back to 基本信息";
        EXPECT_TRUE(unchanged(back)) << name << ": the basic page differs from its first showing";
        client->clickIn(form, kCancelX, formOkY());
    }
    // An empty host or user keeps the add form on its first page; a click
    // beside the pages takes the focus out of the field.
    void fillFirstPage(const std::string& add) {
        client->typeIn(add, kFieldX, kHostY, "127.0.0.3");
        client->typeIn(add, kFieldX, kUserY, "tabuser");
        client->clickIn(add, kBesidePagesX, kBesidePagesY);
    }
    // On the settings page, as a person chooses a theme.
    void switchTheme(int radioX) {
        client->clickAt(kSettingsX, kSettingsY);
        personsPause();
        client->clickAt(radioX, kThemeY);
    }
    // The window is where the dialogs open: 610 px left of the pointer, at its height, within the screen.
    void expectNearPointer(const std::string& window, const std::string& what) {
        const std::string mouse = shell("xdotool getmouselocation --shell");
        const int x = std::atoi(mouse.c_str() + mouse.find("X=") + 2);
        const int y = std::atoi(mouse.c_str() + mouse.find("Y=") + 2);
        const WindowGeometry g = client->geometry(window);
        EXPECT_EQ(g.x, std::clamp(x - 610, 0, kScreenW - g.w)) << what;
        EXPECT_EQ(g.y, std::clamp(y, 0, kScreenH - g.h)) << what;
    }
    void expectNamed(const std::string& window, const std::string& name) {
        EXPECT_EQ(commandOutput("xdotool getwindowname " + window), name);
        EXPECT_NE(shell("xprop -id " + window + " _NET_WM_NAME").find("\"" + name + "\""), std::string::npos) << name;
    }
};

}  // namespace

TEST_F(FormsLook, TabSwitchesDrawTheWholeFormInBothThemes) {
    start();
    addConnection();
    for (const PlusTheme* theme : {&darkPlusTheme, &lightPlusTheme}) {
        const std::string name = theme == &darkPlusTheme ? "dark" : "light";
        SCOPED_TRACE(name);
        client->clickAt(kAddX, kAddY);
        const std::string add = client->waitForOtherWindow();
        ASSERT_FALSE(add.empty()) << "no add form";
        fillFirstPage(add);
        // Reopened after the OK that added the connection, or after a cancel:
        // no button keeps the hover colour of that press.
        switchTabsBothWays(add, *theme, "tabs_add_" + name);
        client->clickRowButton(1, kEditX);
        const std::string edit = client->waitForOtherWindow();
        ASSERT_FALSE(edit.empty()) << "no edit form";
        switchTabsBothWays(edit, *theme, "tabs_edit_" + name);
        if (theme != &darkPlusTheme) continue;
        switchTheme(kLightX);
        client->clickAt(kManageX, kManageY);
    }
}

TEST_F(FormsLook, DialogsOpenNamedNearThePointer) {
    start();
    addConnection();
    client->moveTo(kRowMiddleX, rowY(1));
    client->clickAt(kDeleteX, rowY(1));
    const std::string confirm = client->waitForOtherWindow();
    ASSERT_FALSE(confirm.empty()) << "no delete confirmation";
    expectNearPointer(confirm, "delete confirmation");
    expectNamed(confirm, "确认删除");
    client->clickIn(confirm, kConfirmCancelX, kDialogButtonY);

    // Its first showing, which the window manager would put in a corner.
    client->clickRowButton(1, kEditX);
    const std::string edit = client->waitForOtherWindow();
    ASSERT_FALSE(edit.empty()) << "no edit form";
    expectNearPointer(edit, "edit form");
    client->clickIn(edit, kCancelX, formOkY());

    client->clickAt(kSettingsX, kSettingsY);
    client->clickAt(kExitX, kExitY);
    const std::string question = client->waitForOtherWindow();
    ASSERT_FALSE(question.empty()) << "no exit question";
    expectNearPointer(question, "exit question");
    expectNamed(question, "退出程序");
    client->clickIn(question, kQuestionCancelX, kDialogButtonY);
    EXPECT_TRUE(waitUntil([&] { return client->waitForOtherWindow(0.1).empty(); }, Seconds(30))) << "the question stayed";
}

namespace {

struct Point {
    const char* what;
    int x, y;
};
// On the settings page, in main-window coordinates.
const Point settingsPoints[] = {
    {"settings button", 10, 112}, {"connection button", 10, 52}, {"sidebar", 25, 400},    {"page", 900, 450},
    {"title bar", 400, 10},       {"dark radio", kDarkX, kThemeY}, {"light radio", kLightX, kThemeY},
};
// On the add form's advanced page, in its own coordinates.
const Point formPoints[] = {
    {"compression box", 147, 225}, {"compression frame", 137, 224}, {"port field", 150, 129},
    {"port arrow", 204, 116},      {"extra field", 480, 329},       {"extra frame", 137, 329},
    {"cancel", 205, 370},          {"OK", 290, 370},                {"cancel border", 200, 380},
    {"tab bar line", 300, 95},     {"page", 540, 300},
};

using Samples = std::map<std::string, std::string>;

}  // namespace

class ThemeSwitch : public FormsLook {
protected:
    template <size_t N>
    static void sample(Samples& found, const std::string& where, const std::string& shot, const WindowGeometry& g,
                       const Point (&points)[N]) {
        std::vector<std::pair<int, int>> at;
        for (const Point& p : points) at.emplace_back(g.x + p.x, g.y + p.y);
        const std::vector<std::string> colours = pixelsAt(shot, at);
        for (size_t i = 0; i < N; ++i) found[where + points[i].what] = colours[i];
    }
    // The settings page as shown in theme, then the add form's advanced page,
    // left with its cancel button as a person leaves it.
    Samples samples(const PlusTheme& theme, const std::string& name) {
        Samples found;
        pointerAway();
        // A window not drawn yet shows the page's colour everywhere: the
        // chosen theme's radio tells the page is there.
        const int chosenX = &theme == &darkPlusTheme ? kDarkX : kLightX;
        const std::string settings = settledShot("theme_" + name + "_settings", [&](const std::string& shot) {
            return mainPixel(shot, 900, 450) == rgbText(theme.page_bg) &&
                   mainPixel(shot, chosenX, kThemeY) == rgbText(theme.radio_selected);
        });
        sample(found, "main ", settings, client->geometry(main), settingsPoints);
        client->clickAt(kManageX, kManageY);
        client->clickAt(kAddX, kAddY);
        const std::string form = client->waitForOtherWindow();
        EXPECT_FALSE(form.empty()) << "no add form";
        fillFirstPage(form);
        client->clickIn(form, kAdvancedTabX, kTabY);
        pointerAway();
        const std::string shot = settledShot("theme_" + name + "_form", [&](const std::string& s) {
            return formPixel(s, form, 480, 130) == rgbText(theme.form_bg) &&
                   formPixel(s, form, 290, 370) == rgbText(theme.ok_button);
        });
        sample(found, "form ", shot, client->geometry(form), formPoints);
        client->clickIn(form, kCancelX, formOkY());
        return found;
    }
};

TEST_F(ThemeSwitch, ASwitchedWindowShowsWhatAFreshStartShows) {
    const auto openSettings = [&] {
        client->clickAt(kSettingsX, kSettingsY);
        personsPause();
    };
    start();
    openSettings();
    const Samples freshDark = samples(darkPlusTheme, "fresh_dark");
    switchTheme(kLightX);
    const Samples switchedLight = samples(lightPlusTheme, "switched_to_light");
    client.reset();
    // The stored choice makes this a fresh start in the light theme.
    start();
    openSettings();
    const Samples freshLight = samples(lightPlusTheme, "fresh_light");
    switchTheme(kDarkX);
    const Samples switchedDark = samples(darkPlusTheme, "switched_to_dark");
    // An unchecked box stands out from the form in either theme.
    EXPECT_NE(freshLight.at("form compression frame"), rgbText(lightPlusTheme.form_bg));
    EXPECT_NE(freshDark.at("form compression frame"), rgbText(darkPlusTheme.form_bg));
    for (const auto& [what, colour] : freshLight) EXPECT_EQ(switchedLight.at(what), colour) << what << " in light";
    for (const auto& [what, colour] : freshDark) EXPECT_EQ(switchedDark.at(what), colour) << what << " in dark";
}
