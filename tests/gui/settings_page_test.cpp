// The settings page in a window of the main window's size, driven with
// pointer events: each click applied at once, the settings file rewritten
// only on a change, the theme switch and the exit question.
#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ADDPage.h"
#include "ConfigManager.h"
#include "Custom_Choice.h"
#include "Custom_Window.h"
#include "DialogDriver.h"
#include "FileSizeLimit.h"
#include "FormWidgets.h"
#include "GuiEvents.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "ManagedDisplay.h"
#include "Screenshots.h"
#include "SetPage.h"
#include "SetpageConfig.h"
#include "TestSupport.h"
#include "Themes.h"
#include "Toasts.h"

using namespace testsupport;

namespace {

// gtest owns the registered environment. Keeping the pointer in a variable makes the registration
// run during static initialisation.
auto* const displayEnvironment = testing::AddGlobalTestEnvironment(new testsupport::OwnDisplayEnvironment);

std::string settingsText(const char* theme, const char* level, const char* close) {
    // Builds the settings file byte for byte: keys in this order, each on its own line, and a
    // fixed version line.
    return std::string("Theme:") + theme + "\nLoglevel:" + level + "\nCloseAction:" + close + "\nVersion:V1.1\n";
}

class SettingsPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startGui("Dark"); }
    void SetUp() override {
        ASSERT_TRUE(home.manager()->initconfig());
        // The defaults in effect at the start of each test are Dark, INFO and Minimize. logLevel 2
        // stands for INFO, as the steps below show.
        setdata = SetpageConfig{};
        select_theme(setdata.Theme);
        logLevel = 2;
        build();
    }
    void TearDown() override {
        // TearDown restores the globals that the page changes, so the next test starts from the
        // Dark theme and level 2.
        delete window;
        setdata = SetpageConfig{};
        select_theme("Dark");
        logLevel = 2;
    }
    void build() {
        window = new Custom_Window(968, 650, 36, 20, "Vireo-IDE Web Client");
        window->position(0, 0);
        // The page fills the window below the 36-pixel title bar: 51 + 917 = 968 wide, and 36 +
        // 613 = 649 down.
        page = new SetPage(51, 36, 917, 613, nullptr);
        window->end();
        // Clicks on the theme radios reach the window through this callback, with this fixture as
        // its data.
        page->redrawWindowcallback(refresh, this);
        showWindow(window);
    }
    // What the main window's refresh does for the page and its window.
    static void refresh(Fl_Widget* widget, void* data) {
        auto* self = static_cast<SettingsPage*>(data);
        ++self->refreshes;
        // The page calls back with no widget.
        EXPECT_EQ(widget, nullptr);
        self->window->redrawtheme();
        self->page->redrawtheme();
        // A form is recoloured only if one already exists; getInstance without a title does not
        // create one here.
        if (ADDPage* form = ADDPage::getInstance()) form->redrawtheme();
        self->window->redraw();
    }
    // The level radios carry no label: each stands above its caption.
    void clickLevel(const std::string& caption) {
        Fl_Widget* box = labelled(window, caption);
        ASSERT_NE(box, nullptr);
        // The radio is hit 16 pixels right of its caption's left edge and 8 pixels above the
        // caption's top.
        push(window, box->x() + 16, box->y() - 8);
        release(window, box->x() + 16, box->y() - 8);
    }
    void clickRadio(const std::string& text) { clickLabelled(window, text); }
    bool highlighted(const std::string& text) {
        Fl_Widget* widget = labelled(window, text);
        // A selected choice shows its label bold and in the theme's text colour; both must hold.
        return widget->labelcolor() == CurrentTheme->text_color && widget->labelfont() == FL_HELVETICA_BOLD;
    }
    std::string settingsFile() { return readFile(home.settingsFile()); }

    ManagerHome home{"alice"};
    Custom_Window* window = nullptr;
    SetPage* page = nullptr;
    int refreshes = 0;
};

}  // namespace

TEST_F(SettingsPage, EachClickTakesEffectAtOnceAndRewritesTheFile) {
    struct Step {
        const char* control;
        bool level;
        std::string file;
        int logLevel;
        PlusTheme* theme;
        bool exitOnClose;
    } steps[] = {
        {"ERROR", true, settingsText("Dark", "LOG_LEVEL_ERROR", "Minimize"), 4, &darkPlusTheme, false},
        {"WARN", true, settingsText("Dark", "LOG_LEVEL_WARNING", "Minimize"), 3, &darkPlusTheme, false},
        {"DEBUG", true, settingsText("Dark", "LOG_LEVEL_DEBUG", "Minimize"), 1, &darkPlusTheme, false},
        {"浅色主题", false, settingsText("Light", "LOG_LEVEL_DEBUG", "Minimize"), 1, &lightPlusTheme, false},
        {"退出程序", false, settingsText("Light", "LOG_LEVEL_DEBUG", "Close"), 1, &lightPlusTheme, true},
        {"INFO", true, settingsText("Light", "LOG_LEVEL_INFO", "Close"), 2, &lightPlusTheme, true},
        {"最小化主面板", false, settingsText("Light", "LOG_LEVEL_INFO", "Minimize"), 2, &lightPlusTheme, false},
        {"深色主题", false, settingsText("Dark", "LOG_LEVEL_INFO", "Minimize"), 2, &darkPlusTheme, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.control);
        if (step.level) {
            clickLevel(step.control);
        } else {
            clickRadio(step.control);
        }
        EXPECT_EQ(settingsFile(), step.file);
        EXPECT_EQ(logLevel.load(), step.logLevel);
        EXPECT_EQ(CurrentTheme, step.theme);
        EXPECT_EQ(page->CloseOrMini(), step.exitOnClose);
        // The control clicked becomes the highlighted choice of its group.
        EXPECT_TRUE(highlighted(step.control));
    }
    // Only the two theme clicks call the refresh.
    EXPECT_EQ(refreshes, 2);
    // The earlier choices lost their highlight when a later click in the same group replaced them.
    EXPECT_FALSE(highlighted("ERROR"));
    EXPECT_FALSE(highlighted("浅色主题"));
}

// The file keeps what it held, and so do the page and the settings in effect.
TEST_F(SettingsPage, AChangeAFullDiskCannotTakeIsUndoneAndTold) {
    FullFileSystem disk(home.home());
    ASSERT_EQ(disk.failure(), "");
    // initconfig runs again once the file system is in place, before the stored file is written
    // and the disk is filled.
    ASSERT_TRUE(home.manager()->initconfig());
    const std::string stored = settingsText("Dark", "LOG_LEVEL_INFO", "Minimize");
    writeFile(home.settingsFile(), stored);
    ASSERT_TRUE(disk.fill());
    Fl_Group* toasts = toastPage();
    struct Click {
        const char* control;
        bool level;
        const char* kept;
    } clicks[] = {{"ERROR", true, "INFO"}, {"浅色主题", false, "深色主题"}, {"退出程序", false, "最小化主面板"}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.control);
        // Cleared before each click, so each click must produce exactly one toast.
        clearToastsOn(toasts);
        if (c.level) {
            clickLevel(c.control);
        } else {
            clickRadio(c.control);
        }
        EXPECT_EQ(toastsOn(toasts), std::vector<std::string>{"ERROR 保存失败，设置文件无法写入"});
        EXPECT_EQ(settingsFile(), stored);
        // All three fields are checked in one comparison: none may keep the refused value.
        EXPECT_EQ(setdata.Theme + setdata.Loglevel + setdata.CloseAction, "DarkLOG_LEVEL_INFOMinimize");
        EXPECT_EQ(logLevel.load(), 2);
        EXPECT_EQ(CurrentTheme, &darkPlusTheme);
        EXPECT_FALSE(page->CloseOrMini());
        // The page goes back to the value the file holds.
        EXPECT_TRUE(highlighted(c.kept));
        EXPECT_FALSE(highlighted(c.control));
    }
    clearToastsOn(toasts);
}

TEST_F(SettingsPage, ClickingTheSelectedValueWritesNothing) {
    // Any write would replace this content with the settingsText form, so its survival proves
    // nothing was written.
    writeFile(home.settingsFile(), "as it was\n");
    // Out of step with the stored INFO on purpose: clicking INFO sets the level again without
    // writing the file.
    logLevel = 4;
    clickLevel("INFO");
    EXPECT_EQ(logLevel.load(), 2);  // set again all the same
    clickRadio("深色主题");
    EXPECT_EQ(refreshes, 1);  // the refresh runs on every theme click
    clickRadio("最小化主面板");
    EXPECT_EQ(settingsFile(), "as it was\n");
    EXPECT_EQ(CurrentTheme, &darkPlusTheme);
    EXPECT_FALSE(page->CloseOrMini());
}

TEST_F(SettingsPage, StoredValuesShowAsTheSelectedOnes) {
    struct Case {
        const char* level;
        const char* theme;
        const char* close;
        const char* shownLevel;
        const char* shownTheme;
        const char* shownClose;
        bool exitOnClose;
    } cases[] = {
        {"LOG_LEVEL_WARNING", "Light", "Close", "WARN", "浅色主题", "退出程序", true},
        {"no such level", "Blue", "whatever", "WARN", "浅色主题", "退出程序", true},
        {"LOG_LEVEL_DEBUG", "Dark", "Minimize", "DEBUG", "深色主题", "最小化主面板", false},
        {"LOG_LEVEL_ERROR", "dark", "minimize", "ERROR", "浅色主题", "退出程序", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The page reads setdata only when built, so each case deletes the window and builds it
        // again.
        delete window;
        setdata.Loglevel = c.level;
        setdata.Theme = c.theme;
        setdata.CloseAction = c.close;
        // As in SetUp, the theme is selected before building, so the page is built in it.
        select_theme(setdata.Theme);
        build();
        for (const char* shown : {c.shownLevel, c.shownTheme, c.shownClose}) EXPECT_TRUE(highlighted(shown)) << shown;
        EXPECT_EQ(page->CloseOrMini(), c.exitOnClose);
    }
}

TEST_F(SettingsPage, AThemeSwitchRecoloursTheWindowAndAnOpenForm) {
    // Passing a title creates the form. The refresh later reaches the same instance through
    // getInstance().
    ADDPage* form = ADDPage::getInstance("添加远程连接");
    form->position(0, 660);  // below the page's window: screenshots take what is on the screen
    form->show();
    Custom_Window* formWindow = shownWindow<Custom_Window>("添加远程连接");
    ASSERT_NE(formWindow, nullptr);
    // The window is shown and mapped before it is photographed.
    showWindow(formWindow);
    const std::string pageBefore = shootWindow(window, "settings_dark");
    const std::string formBefore = shootWindow(formWindow, "add_form_dark");
    clickRadio("浅色主题");
    const std::string pageAfter = shootWindow(window, "settings_light");
    const std::string formAfter = shootWindow(formWindow, "add_form_light");
    // The page's body and title bar, and the form's background.
    EXPECT_EQ(pixelAt(pageBefore, 700, 450), rgbText(darkPlusTheme.page_bg));
    EXPECT_EQ(pixelAt(pageAfter, 700, 450), rgbText(lightPlusTheme.page_bg));
    // (400, 10) lies in the title bar, which takes the window colour.
    EXPECT_EQ(pixelAt(pageAfter, 400, 10), rgbText(lightPlusTheme.window_bg));
    EXPECT_EQ(pixelAt(formBefore, 540, 300), rgbText(darkPlusTheme.form_bg));
    EXPECT_EQ(pixelAt(formAfter, 540, 300), rgbText(lightPlusTheme.form_bg));
    EXPECT_TRUE(highlighted("浅色主题"));
    EXPECT_TRUE(highlighted("INFO"));
    // Hidden so that it covers no window of a later test.
    form->hide();
}

TEST_F(SettingsPage, OnlyAConfirmedExitEndsTheWindow) {
    // Answer 1 must leave the window shown. Answer 0 confirms the exit and ends the window, so it
    // has to come last.
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        bool asked = false;
        whileWaiting([&] {
            Custom_Choice* question = shownWindow<Custom_Choice>();
            ASSERT_NE(question, nullptr);
            asked = std::string(question->msgbox->label()) == "确定退出程序吗？";
            click(answer == 0 ? question->button0 : question->button1);
        });
        // Index 1 picks the second widget labelled "退出程序" in the window.
        clickLabelled(window, "退出程序", 1);
        EXPECT_TRUE(asked);
        // Lets the exit take effect before looking for the window.
        runLoop(0.05);
        EXPECT_EQ(shownWindow<Custom_Window>("Vireo-IDE Web Client") != nullptr, answer == 1);
    }
    window = nullptr;  // destroyed by the exit
}
