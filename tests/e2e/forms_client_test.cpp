// The real client and its forms under its own X server and window manager,
// driven with xdotool as a person would: a connection added, edited and
// deleted through the forms, judged by "remote-config"; the theme switched on
// the settings page, judged by the screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "FormsClient.h"
#include "ManagedDisplay.h"
#include "Screenshots.h"
#include "TestSupport.h"
#include "Themes.h"

using namespace testsupport;
using namespace testsupport::layout;

namespace {
auto* const displayEnvironment = testing::AddGlobalTestEnvironment(new ManagedDisplayEnvironment);
}  // namespace

// The file was saved on another system, and holds a block the client
// refuses: that connection stays in it through the start and every form.
TEST_F(FormsClient, AConnectionIsAddedEditedAndDeletedThroughTheForms) {
    const std::string refused = "Host h.example\r\n  HostName h.example\r\n  User [dev\r\n  Port 2200\r\n";
    ASSERT_EQ(mkdir((home.path() + "/.vireo-ide-remote").c_str(), 0755), 0);
    writeFile(home.path() + "/.vireo-ide-remote/remote-config", refused);
    start();
    ASSERT_TRUE(waitUntil([&] { return fileHolds("User tester\n"); }, Seconds(30))) << connectionFile();
    EXPECT_TRUE(fileHolds(refused));
    client->clickAt(kAddX, kAddY);
    std::string form = client->waitForOtherWindow();
    ASSERT_FALSE(form.empty()) << "no add form";
    client->typeIn(form, kFieldX, kHostY, "127.0.0.2");
    client->typeIn(form, kFieldX, kUserY, "[dev");
    client->clickIn(form, kOkX, formOkY());
    ASSERT_TRUE(waitUntil([&] {
        return formPixel(client->shoot("forms_user_refused"), form, 480, kUserY) ==
               rgbText(darkPlusTheme.error_color);
    }, Seconds(30))) << "the user field is not marked";
    client->replaceIn(form, kFieldX, kUserY, "devuser");
    client->clickIn(form, kOkX, formOkY());
    const std::string block = "Host 127.0.0.2\n  HostName 127.0.0.2\n  User devuser\n  InstallMethod SOURCES\n";
    ASSERT_TRUE(waitUntil([&] { return fileHolds(block); }, Seconds(30))) << connectionFile();
    EXPECT_TRUE(fileHolds("  Port 22\n"));
    EXPECT_TRUE(fileHolds(refused));
    EXPECT_FALSE(fileHolds("User [dev\n")) << "the refused user was stored";
    client->shoot("forms_added_row");

    // The new row is the second, below the local one.
    client->clickRowButton(1, kEditX);
    std::string edit = client->waitForOtherWindow();
    ASSERT_FALSE(edit.empty()) << "no edit form";
    client->clickIn(edit, kAdvancedTabX, kTabY);
    client->setSpinner(edit, kSpinnerX, kPortY, 2222);
    client->clickIn(edit, kOkX, formOkY());
    ASSERT_TRUE(waitUntil([&] { return fileHolds("  User devuser\n") && fileHolds("  Port 2222\n"); }, Seconds(30)))
        << connectionFile();
    EXPECT_TRUE(fileHolds(refused));

    ASSERT_TRUE(client->clickRowButton(1, kDeleteX)) << "no delete button";
    std::string confirm = client->waitForOtherWindow();
    ASSERT_FALSE(confirm.empty()) << "no confirmation";
    // A loaded machine maps the window before the client draws it and takes its clicks.
    EXPECT_TRUE(waitUntil([&] {
        return formPixel(client->shoot("forms_confirm"), confirm, 228, 131) ==
               rgbText(darkPlusTheme.ok_button);
    }, Seconds(10))) << "the confirmation was never drawn";
    client->clickIn(confirm, kConfirmOkX, kDialogButtonY);
    EXPECT_TRUE(waitUntil([&] { return !fileHolds("devuser"); }, Seconds(30))) << connectionFile();
    EXPECT_TRUE(fileHolds("User tester\n"));
    EXPECT_TRUE(fileHolds(refused));
}

TEST_F(FormsClient, AThemeSwitchRecoloursTheWindowTheRowsAndAnOpenForm) {
    start();
    client->clickAt(kAddX, kAddY);
    std::string form = client->waitForOtherWindow();
    ASSERT_FALSE(form.empty()) << "no add form";
    dragTo(form, 0, 360);
    client->clickAt(kSettingsX, kSettingsY);
    const std::string dark = client->shoot("forms_theme_dark");
    EXPECT_EQ(mainPixel(dark, 900, 450), rgbText(darkPlusTheme.page_bg));
    EXPECT_EQ(formPixel(dark, form, 540, 300), rgbText(darkPlusTheme.form_bg));
    client->clickAt(kLightX, kThemeY);
    client->moveTo(900, 600);
    const std::string light = client->shoot("forms_theme_light");
    EXPECT_EQ(mainPixel(light, 900, 450), rgbText(lightPlusTheme.page_bg));
    EXPECT_EQ(mainPixel(light, 400, 10), rgbText(lightPlusTheme.window_bg));
    EXPECT_EQ(mainPixel(light, 25, 400), rgbText(lightPlusTheme.menu_bg));
    EXPECT_EQ(formPixel(light, form, 540, 300), rgbText(lightPlusTheme.form_bg));
    client->clickAt(kManageX, kManageY);
    client->moveTo(900, 600);
    const std::string rows = client->shoot("forms_theme_light_rows");
    EXPECT_EQ(mainPixel(rows, 600, rowY(0)), rgbText(lightPlusTheme.item_bg));
    EXPECT_NE(readFile(home.path() + "/.vireo-ide-remote/.config").find("Theme:Light\n"), std::string::npos);
}

// Destroying the main window ends the program, an open form with it: nothing
// may reach the gone page, rows or toasts from the form afterwards.
TEST_F(FormsClient, TheExitButtonEndsTheProgramWithAnOpenForm) {
    start();
    client->clickAt(kAddX, kAddY);
    std::string form = client->waitForOtherWindow();
    ASSERT_FALSE(form.empty()) << "no add form";
    dragTo(form, 0, 360);
    client->clickAt(kSettingsX, kSettingsY);
    client->clickAt(kExitX, kExitY);
    std::string question = client->waitForOtherWindow(60, form);
    ASSERT_FALSE(question.empty()) << "no exit question";
    client->clickIn(question, kQuestionOkX, kDialogButtonY);
    int status = -1;
    ASSERT_TRUE(client->waitForExit(status));
    EXPECT_EQ(status, 0);
}
