// Shows each dialog and the toasts with the history panel in both themes and
// keeps their screenshots under the build tree (artefacts/).
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <functional>
#include <string>

#include "Confirm_Window.h"
#include "Custom_Choice.h"
#include "DialogDriver.h"
#include "GuiEvents.h"
#include "MessageClock.h"
#include "MessageService.h"
#include "Passwd_Window.h"
#include "PrivateDisplay.h"
#include "Screenshots.h"
#include "Themes.h"

using namespace testsupport;

namespace {

// Each test loops over these names in this order, calls select_theme before drawing, and reads the
// expected colours from CurrentTheme, so the same pixel checks hold for both themes.
const char* const themes[] = {"Dark", "Light"};

class Look : public ::testing::Test {
protected:
    // Screenshots take what is on the screen: no window of another test may cover ours.
    static void SetUpTestSuite() { display = new PrivateDisplay(); }
    // The pointer is set back to null after the delete, so the static never points at a freed
    // display once the suite is done.
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }

    // Each test starts the GUI in Dark and puts the pointer's screen position at (700, 100), so
    // anything placed from that position lands the same way in every run.
    void SetUp() override {
        startGui("Dark");
        Fl::e_x_root = 700;
        Fl::e_y_root = 100;
    }

    // One PrivateDisplay serves the whole suite; it is created before the first test and deleted
    // after the last.
    static PrivateDisplay* display;
};

PrivateDisplay* Look::display = nullptr;

// The password dialog shot after act, then cancelled.
std::string passwordShot(const std::string& name, const std::function<void(Passwd_Window*)>& act) {
    // Filled inside the lambda and read after the blocking dialog call returns, so it must outlive
    // both.
    std::string shot;
    // The lambda is set up before the dialog call below and ends by clicking cancel, so it has to
    // run while that call is still waiting for an answer.
    whileWaiting([&] {
        // The title searched for must match the title passed to custom_password_window below, or
        // no window is found.
        Passwd_Window* window = shownWindow<Passwd_Window>("打开连接:user_10.0.0.8");
        act(window);
        shot = shootWindow(window, name);
        // Cancelling ends the dialog, which lets custom_password_window return and hands control
        // back to the caller with the shot taken.
        click(window->cancelbutton);
    });
    custom_password_window("打开连接:user_10.0.0.8", nullptr, true);
    return shot;
}

}  // namespace

TEST_F(Look, PasswordDialogWithARefusedEntry) {
    for (const char* theme : themes) {
        select_theme(theme);
        const std::string shot =
            passwordShot(std::string("password_") + theme, [](Passwd_Window* w) { click(w->commitbutton); });
        // Clicking commit with nothing typed is the refused entry: the body keeps the window
        // background, and (150, 74) must turn to the error colour.
        EXPECT_EQ(pixelAt(shot, 250, 190), rgbText(CurrentTheme->window_bg)) << theme;
        EXPECT_EQ(pixelAt(shot, 150, 74), rgbText(CurrentTheme->error_color)) << theme;
        EXPECT_EQ(pixelAt(shot, 179, 142), rgbText(CurrentTheme->cancel_button)) << theme;
    }
}

// Opened as a person meets it: what is typed at once goes into the framed entry.
TEST_F(Look, PasswordDialogWithTextTypedAtOnce) {
    for (const char* theme : themes) {
        select_theme(theme);
        const std::string shot = passwordShot(std::string("password_typed_") + theme,
                                              [](Passwd_Window* w) { typeText(w, "typed at once"); });
        // Typing right after the dialog opens has to reach the entry without a click, so (144, 84)
        // on the entry's frame shows the focus colour.
        EXPECT_EQ(pixelAt(shot, 144, 84), rgbText(CurrentTheme->input_focus)) << theme;
        // A bullet in the text colour for each character.
        EXPECT_GT(pixelsOf(shot, 146, 72, 200, 24, CurrentTheme->text_color, 10), 20) << theme;
    }
}

TEST_F(Look, QuestionDialogWithAWrappedMessage) {
    for (const char* theme : themes) {
        select_theme(theme);
        std::string shot;
        // Same pattern as passwordShot: shoot the shown question, then click button1 so
        // custom_fl_choice returns.
        whileWaiting([&] {
            Custom_Choice* window = shownWindow<Custom_Choice>();
            shot = shootWindow(window, std::string("question_") + theme);
            click(window->button1);
        });
        // The long message is wider than the dialog, so it has to wrap; the buttons are then
        // checked at fixed points in the shot.
        custom_fl_choice("清理连接",
                         "当前远程目标可能正在被其他人使用,是否强制清理?如果强制清理,其他人的连接也会被断开。",
                         "强制清理", "取消", nullptr);
        EXPECT_EQ(pixelAt(shot, 5, 180), rgbText(CurrentTheme->window_bg)) << theme;
        EXPECT_EQ(pixelAt(shot, 312, 130), rgbText(CurrentTheme->ok_button)) << theme;
        EXPECT_EQ(pixelAt(shot, 212, 130), rgbText(CurrentTheme->cancel_button)) << theme;
    }
}

TEST_F(Look, ConfirmationWindow) {
    for (const char* theme : themes) {
        select_theme(theme);
        // A new window is made for each theme at the same size and position, so the pixel at (227,
        // 130) lands on the OK button both times.
        auto* window = new Confirm_Window(400, 188, 40, 20, "确认删除");
        window->set_confirm_msg("确定删除 user_10.0.0.8 吗?");
        window->position(100, 100);
        showWindow(window);
        const std::string shot = shootWindow(window, std::string("confirm_") + theme);
        EXPECT_EQ(pixelAt(shot, 227, 130), rgbText(CurrentTheme->ok_button)) << theme;
        click(window->cancelbutton);
        // Cancelling and running the loop for 0.05 s lets the window close before the next theme's
        // window is shown.
        runLoop(0.05);
    }
}

// A row id longer than a line is wrapped, and the window grows to show it whole.
TEST_F(Look, ConfirmationWindowWithALongRowId) {
    // The row id has no spaces, so any wrapping has to break inside the word, not at a space.
    const std::string message = "确定删除远程连接 a-rather-long-user-name_build-server-17.rack-04.lab.example.org";
    for (const char* theme : themes) {
        select_theme(theme);
        auto* window = new Confirm_Window(400, 188, 40, 20, "确认删除");
        window->set_confirm_msg(message.c_str());
        window->position(100, 100);
        showWindow(window);
        const std::string shot = shootWindow(window, std::string("confirm_long_") + theme);
        std::string label = window->msgbox->label();
        fl_font(window->msgbox->labelfont(), window->msgbox->labelsize());
        int lines = 0;
        // Counts the lines split at '\n' and checks that none is wider than the box. Because the
        // loop condition is start <= size, "ab\ncd" gives segments [0,2) and [3,5), then start = 6
        // ends the loop with lines = 2; a label ending in '\n' counts one extra empty line.
        for (size_t start = 0; start <= label.size(); ++lines) {
            // find returns npos on the last line, and min clamps that to the label's end.
            size_t end = std::min(label.find('\n', start), label.size());
            EXPECT_LE(fl_width(label.substr(start, end - start).c_str()), window->msgbox->w()) << theme;
            start = end + 1;
        }
        // With the inserted line breaks removed, the label must equal the message, which shows
        // that wrapping only added newlines and dropped no character.
        label.erase(std::remove(label.begin(), label.end(), '\n'), label.end());
        EXPECT_EQ(label, message) << theme;
        EXPECT_GE(lines, 3) << theme;
        // The text's bottom is estimated as the box top plus the line count times the font height;
        // it must sit above the buttons, and the buttons must keep a 20 px margin to the window's
        // bottom.
        const int textBottom = window->msgbox->y() + lines * fl_height();
        EXPECT_LE(textBottom, window->cancelbutton->y()) << theme;
        EXPECT_LE(window->commitbutton->y() + window->commitbutton->h(), window->h() - 20) << theme;
        // The last line is drawn inside the window, above the buttons.
        EXPECT_GT(pixelsOf(shot, 54, textBottom - fl_height(), 233, fl_height(), CurrentTheme->text_color, 10), 10)
            << theme;
        // Sampled 2 px below the commit button's top, because the button moves down as the window
        // grows.
        EXPECT_EQ(pixelAt(shot, 227, window->commitbutton->y() + 2), rgbText(CurrentTheme->ok_button)) << theme;
        click(window->cancelbutton);
        runLoop(0.05);
    }
}

namespace {
// A fixed time the message service reads through testClock, so timestamps do not depend on the
// wall clock; each theme pass moves it 1000 s forward.
time_t fakeNow = 1700000000;
time_t testClock() { return fakeNow; }
}  // namespace

TEST_F(Look, ToastsAndTheHistoryPanel) {
    // Installed before any message is shown, so every toast and history entry takes its time from
    // fakeNow.
    setMessageClock(testClock);
    auto* window = new Fl_Double_Window(968, 650, "toasts");
    auto* page = new Fl_Group(0, 0, 968, 650);
    page->box(FL_FLAT_BOX);
    // The page is coloured from the theme active at creation and coloured again in each theme pass
    // below.
    page->color(CurrentTheme->page_bg);
    page->end();
    window->end();
    window->position(0, 0);
    showWindow(window);
    // Toasts are placed on page, which is why the loops below look for message boxes and the
    // history panel among page's children.
    msgserver = MessageService::getInstance(928, 620, 330, 40, page);
    for (const char* theme : themes) {
        select_theme(theme);
        page->color(CurrentTheme->page_bg);
        // Repaints the existing message widgets in the newly selected theme before new toasts are
        // added.
        msgserver->redrawtheme();
        showSuccessMessage("连接成功");
        showWarnMessage("远程服务版本过低,将重新安装");
        showErrorMessage(
            "连接失败: ssh: connect to host 10.0.0.8 port 22: Connection refused, 请检查主机地址和端口是否正确");
        showInfoMessage("正在启动远程服务,请稍候……正在启动远程服务,请稍候……正在启动远程服务");
        Custom_MessageBox* newest = nullptr;
        // The last Custom_MessageBox child is taken as the newest, so this relies on toasts being
        // added to page in the order they were shown.
        for (int i = 0; i < page->children(); ++i) {
            if (auto* box = dynamic_cast<Custom_MessageBox*>(page->child(i))) newest = box;
        }
        ASSERT_NE(newest, nullptr);
        click(newest->leftarrow);
        std::string shot = shootWindow(window, std::string("toasts_") + theme);
        EXPECT_EQ(pixelAt(shot, 598, 616), rgbText(CurrentTheme->divider_color)) << theme;
        EXPECT_EQ(pixelAt(shot, 600, 580), rgbText(CurrentTheme->window_bg)) << theme;
        // A press at the window's lower-right corner opens the history panel, which then appears
        // as a HistoryManageBox child of page; the same press at the end of the pass comes before
        // the next theme.
        push(window, 943, 635);
        release(window, 943, 635);
        shot = shootWindow(window, std::string("history_") + theme);
        HistoryManageBox* panel = nullptr;
        for (int i = 0; i < page->children(); ++i) {
            if (auto* found = dynamic_cast<HistoryManageBox*>(page->child(i))) panel = found;
        }
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(pixelAt(shot, 600, panel->y() + 5), rgbText(CurrentTheme->history_header_bg)) << theme;
        // The entries follow the header and the empty label; the oldest stays inside the window.
        while (auto* oldest = panel->children() > 2 ? dynamic_cast<Custom_MessageBox*>(panel->child(2)) : nullptr) {
            click(oldest->closebutton);
            Fl::check();
        }
        shot = shootWindow(window, std::string("history_empty_") + theme);
        // With every entry closed, the header colour must still show at (600, 600).
        EXPECT_EQ(pixelAt(shot, 600, 600), rgbText(CurrentTheme->history_header_bg)) << theme;
        push(window, 943, 635);
        release(window, 943, 635);
        // The clock moves 1000 s before Update_MessagePotions is called, so the next theme's
        // messages carry a later time than these.
        fakeNow += 1000;
        msgserver->Update_MessagePotions();
    }
}
