/*
 * Drives the modal question dialog. Before each blocking custom_fl_choice call, a test hands
 * whileWaiting a callback that finds the shown Custom_Choice, records what it shows, and then
 * clicks or closes it. The test then checks the index that the call returned. Other tests build a
 * Custom_Choice directly and check how set_confirm_msg fits the message into the message box:
 * where it wraps, where it cuts off, and that the full message still reaches the log.
 */
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <unistd.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Custom_Choice.h"
#include "DialogDriver.h"
#include "GuiEvents.h"
#include "TestSupport.h"
#include "Themes.h"
#include "Utf8Check.h"

using namespace testsupport;

namespace {

// A point inside the dialog. The close test presses and releases here and expects CHOICE_CLOSED,
// so this point must close the dialog without giving an answer.
constexpr int CLOSE_X = 370, CLOSE_Y = 20;

class QuestionDialog : public ::testing::Test {
protected:
    void SetUp() override {
        startGui("Dark");
        // Pins the pointer's root position, so every test opens its dialogs with the same pointer
        // coordinates whatever events ran before.
        Fl::e_x_root = 700;
        Fl::e_y_root = 100;
    }
};

// The question dialog's window has no label of its own: its title is in the title bar.
Custom_Choice* question() {
    Custom_Choice* window = shownWindow<Custom_Choice>();
    // EXPECT rather than ASSERT, because an ASSERT cannot be used in a helper that returns a
    // value; the failure is recorded and null is returned.
    EXPECT_NE(window, nullptr);
    return window;
}

std::vector<std::string> linesOf(const std::string& text) {
    // std::getline drops each '\n'. A trailing newline adds no empty last line, and empty text
    // gives an empty vector.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

double labelWidth(const Custom_Choice& window, const std::string& text) {
    // fl_width measures with the current global font, so the message box's label font and size are
    // made current first.
    fl_font(window.msgbox->labelfont(), window.msgbox->labelsize());
    return fl_width(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

// The task bar shows a window by its own name.
TEST_F(QuestionDialog, ItsTitleIsTheWindowsName) {
    for (const char* title : {"隧道检查", "退出程序", "重新创建隧道"}) {
        bool named = false;
        whileWaiting([&] {
            // The window must be found under this exact title while the dialog waits; clicking
            // button1 then ends the wait.
            named = shownWindow<Custom_Choice>(title) != nullptr;
            click(question()->button1);
        });
        custom_fl_choice(title, "是否继续?", "确定", "取消", nullptr);
        EXPECT_TRUE(named) << title;
    }
}

TEST_F(QuestionDialog, VisibleButtonsArePackedFromTheRightAndAnswerTheirIndex) {
    struct Case {
        const char* texts[3];
        // Each x is the left edge the button is expected at. Visible buttons fill the slots 310,
        // 210, 110 in index order. For example, {nullptr, "Yes", "NO"} puts button1 at 310 and
        // button2 at 210, so a hidden button leaves no gap.
        int x[3];  // -1: hidden
    } cases[] = {
        {{"确定", nullptr, nullptr}, {310, -1, -1}},
        {{nullptr, "Yes", "NO"}, {-1, 310, 210}},
        {{"清理", nullptr, "取消"}, {310, -1, 210}},
        {{"强制清理", "取消", "稍后"}, {310, 210, 110}},
    };
    for (const Case& c : cases) {
        for (int pressed = 0; pressed < 3; ++pressed) {
            // A hidden button cannot be clicked, so no answer is checked for it.
            if (c.x[pressed] < 0) continue;
            int placed[3] = {0, 0, 0};
            whileWaiting([&] {
                Custom_Choice* window = question();
                Custom_BorderButton* buttons[] = {window->button0, window->button1, window->button2};
                // Positions are read before the click, because the dialog is gone once the call
                // returns.
                for (int i = 0; i < 3; ++i) placed[i] = buttons[i]->visible() ? buttons[i]->x() : -1;
                click(buttons[pressed]);
            });
            int answer = custom_fl_choice("打包", "问题", c.texts[0], c.texts[1], c.texts[2]);
            // The answer is the index of the button pressed, not its slot: pressing "NO" in the
            // second case answers 2 although it sits in the second slot.
            EXPECT_EQ(answer, pressed);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(placed[i], c.x[i]) << "button " << i;
        }
    }
}

TEST_F(QuestionDialog, ClosedWithoutAnAnswerButtonItIsNeverTheAffirmativeAnswer) {
    // The lambdas capture nothing, so they convert to plain function pointers and can share one
    // array.
    void (*ways[])(Custom_Choice*) = {
        [](Custom_Choice* w) {
            push(w, CLOSE_X, CLOSE_Y);
            release(w, CLOSE_X, CLOSE_Y);
        },
        [](Custom_Choice* w) { key(w, FL_Escape); },
    };
    for (auto close : ways) {
        whileWaiting([close] { close(question()); });
        int answer = custom_fl_choice("退出程序", "确定退出程序吗？", "确定", "取消", nullptr);
        EXPECT_EQ(answer, CHOICE_CLOSED);
        // 0 is the index of the affirmative "确定" button, so a close must never be mistaken for it.
        EXPECT_NE(answer, 0);
        // Whichever way it was closed, no dialog may be left shown after the call returns.
        EXPECT_EQ(shownWindow<Custom_Choice>(), nullptr);
    }
}

TEST_F(QuestionDialog, AMessageOnePixelWiderThanTheBoxIsWrapped) {
    const std::string message = "The tunnel to the host is broken; create it again now?";
    // extra 0 gives a box exactly as wide as the text; -1 makes it one pixel narrower.
    for (int extra : {0, -1}) {
        Custom_Choice window(400, 188, 40, 20, "");
        const int width = static_cast<int>(std::ceil(labelWidth(window, message)));
        // The equality check makes sure the width is a whole number, so the exact-fit case really
        // fits and the -1 case really falls short by one pixel.
        ASSERT_EQ(labelWidth(window, message), width) << "the font measures in whole pixels";
        // Only the width changes. set_confirm_msg reads the box size as it stands, so the resize
        // must come first.
        window.msgbox->size(width + extra, window.msgbox->h());
        window.set_confirm_msg(message.c_str());
        const std::string label = window.msgbox->label();
        if (extra == 0) {
            EXPECT_EQ(label, message);
        } else {
            EXPECT_NE(label.find('\n'), std::string::npos) << label;
        }
    }
}

TEST_F(QuestionDialog, ChineseIsBrokenBetweenCharactersAndTheWholeMessageIsLogged) {
    std::string message;
    // The phrase is 16 characters of 3 UTF-8 bytes each, 48 bytes. Repeated 150 times it gives
    // 7200 bytes, far more than the box can hold.
    for (int i = 0; i < 150; ++i) message += "当前远程目标可能正在被其他人使用";
    // Opened before set_confirm_msg, so the log lines it writes are caught.
    LogTail log;
    Custom_Choice window(400, 188, 40, 20, "");
    window.set_confirm_msg(message.c_str());
    const std::string label = window.msgbox->label();
    fl_font(window.msgbox->labelfont(), window.msgbox->labelsize());
    // Integer division gives the number of whole text lines that fit in the box.
    const int lines = window.msgbox->h() / fl_height();
    std::vector<std::string> shown = linesOf(label);
    ASSERT_EQ(static_cast<int>(shown.size()), lines);
    std::string taken;
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(wholeCharacters(shown[i])) << "line " << i;
        if (i + 1 < shown.size()) {
            // Full: the next line's first character would not have fitted.
            EXPECT_LE(labelWidth(window, shown[i]), 300.0) << "line " << i;
            // Every character of this message takes 3 bytes, so substr(0, 3) is exactly the next
            // line's first character.
            EXPECT_GT(labelWidth(window, shown[i] + shown[i + 1].substr(0, 3)), 300.0) << "line " << i;
        }
        // The lines are joined without newlines, so the result can be compared byte for byte with
        // the start of the message.
        taken += shown[i];
    }
    // The last line runs on to the byte limit, 300 x lines - 4, without an ellipsis.
    EXPECT_LE(taken.size(), static_cast<size_t>(300 * lines - 4));
    // taken.size() is a multiple of 3, and only one such multiple lies in (L-3, L]. So the text
    // stops at the last whole character within the byte limit L. For example, with 5 lines L is
    // 1496 and taken would be 1494 bytes.
    EXPECT_GT(taken.size(), static_cast<size_t>(300 * lines - 4 - 3));
    EXPECT_GT(labelWidth(window, shown.back()), 300.0);
    EXPECT_EQ(message.compare(0, taken.size(), taken), 0);
    // The label is cut off, but the log must hold the message unabridged.
    EXPECT_NE(log.text().find(message), std::string::npos);
}

TEST_F(QuestionDialog, WithoutItsIconFileItStillAsksAndAnswers) {
    TempDir empty;
    // getcwd with a null buffer allocates the path, which is freed at the end of the test.
    char* previous = getcwd(nullptr, 0);
    // Moves into an empty directory, so any icon path relative to the working directory finds
    // nothing.
    ASSERT_EQ(chdir(empty.path().c_str()), 0);
    bool noImage = false;
    whileWaiting([&] {
        Custom_Choice* window = question();
        noImage = window->iconbutton->image() == nullptr;
        click(window->button0);
    });
    // Without the icon, the dialog must still answer with the index of the button clicked, 0 for
    // "Yes".
    EXPECT_EQ(custom_fl_choice("隧道检查", "user_host隧道异常，是否重新创建连接？", "Yes", "NO", nullptr), 0);
    EXPECT_TRUE(noImage);
    ASSERT_EQ(chdir(previous), 0);
    free(previous);
}
