/*
 * Opens the password dialog through custom_password_window and answers it from inside its wait by
 * typing, clicking and pressing keys, then checks the returned Passwd_Result. Each test queues its
 * actions with whileWaiting before the blocking call, which returns only once the dialog is
 * answered; the dialog is found among the shown windows by its title. The fixture sets the pointer
 * position because the dialog opens relative to it. Further checks cover where the dialog lands,
 * how its hint and masking behave, nested dialogs, and that no copy of a typed secret is left in
 * the heap once the answer is wiped.
 */
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <cstring>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "GuiEvents.h"
#include "MemoryScan.h"
#include "Passwd_Window.h"
#include "SecretWipe.h"
#include "Themes.h"

using namespace testsupport;

namespace {

// The title-bar close button, in window coordinates.
constexpr int CLOSE_X = 470, CLOSE_Y = 20;

class PasswordDialog : public ::testing::Test {
protected:
    void SetUp() override {
        startGui("Dark");
        // Keeps the dialog on the screen: it opens 610 px left of the pointer.
        Fl::e_x_root = 700;
        Fl::e_y_root = 100;
    }
};

// Finds the shown Passwd_Window with this title; a miss is recorded as a failure and nullptr is
// returned.
Passwd_Window* dialog(const char* title) {
    Passwd_Window* window = shownWindow<Passwd_Window>(title);
    EXPECT_NE(window, nullptr) << title;
    return window;
}

// Clicks the entry first so the typed keys land in it.
void typeInto(Passwd_Window* window, const std::string& text) {
    click(window->passwdinput);
    typeText(window, text);
}

// Answers the dialog titled title with OK after typing text.
Passwd_Result confirmed(const char* title, const std::string& text) {
    // Queued before the blocking call below and run while it waits, so the dialog already exists
    // when the lambda looks it up.
    whileWaiting([title, text] {
        Passwd_Window* window = dialog(title);
        typeInto(window, text);
        click(window->commitbutton);
    });
    return custom_password_window(title, nullptr, true);
}

}  // namespace

namespace {

// Typed straight from the literal: a std::string of it would leave a copy
// of its own in the heap.
void typeLiteral(Passwd_Window* window, const char* text) {
    // Each byte is sent as its own key event, with that one character as the event text.
    for (const char* c = text; *c != '\0'; ++c) key(window, static_cast<unsigned char>(*c), std::string(1, *c));
}

// Long enough for the heap, and looked for past the first 16 bytes, which
// malloc takes for its own list when a block is freed.
const char* const replacedSecret = "first-typed-secret:Qv8#mZ2!wPx7LkT0aR4u";
const char* const keptSecret = "kept-passphrase-entry:Hj3@nB9$eYc5DsW1oF6g";
// Skips the first 20 bytes, more than the 16 that a free may overwrite, so the scanned text
// survives in a freed block if nothing wiped it.
const char* tail(const char* secret) { return secret + 20; }

}  // namespace

TEST_F(PasswordDialog, NoCopyOfTheTypedTextOutlivesTheAnswer) {
    whileWaiting([] {
        Passwd_Window* window = dialog("擦除");
        click(window->passwdinput);
        typeLiteral(window, replacedSecret);
        // Typing over the whole selection sends the first text to the undo buffer.
        window->passwdinput->position(0, window->passwdinput->size());
        // Typing k over the selection replaces the first secret; the backspace then removes the k.
        typeLiteral(window, "k");
        key(window, FL_BackSpace);
        typeLiteral(window, keptSecret);
        // Deleting and retyping the last five characters also exercises editing inside the entry.
        for (int i = 0; i < 5; ++i) key(window, FL_BackSpace);
        typeLiteral(window, keptSecret + std::strlen(keptSecret) - 5);
        drawNow(window);
        click(window->commitbutton);
    });
    Passwd_Result result = custom_password_window("擦除", nullptr, true);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.passwd, keptSecret);
    // Checked before the wipe, so a later miss means the bytes are gone and not that the scan
    // cannot find them.
    ASSERT_TRUE(heapHolds(tail(keptSecret))) << "the scan does not see the answer itself";
    wipeString(result.passwd);
    EXPECT_TRUE(result.passwd.empty());
    // Neither the replaced text nor the answer may be left anywhere in the heap.
    EXPECT_FALSE(heapHolds(tail(replacedSecret)));
    EXPECT_FALSE(heapHolds(tail(keptSecret)));
}

TEST_F(PasswordDialog, OkAnswersTheTypedText) {
    Passwd_Result result = confirmed("打开连接", "s3cret pass");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.passwd, "s3cret pass");
}

TEST_F(PasswordDialog, KeysTypedAtOnceGoIntoTheEntryAndEnterConfirms) {
    struct Case {
        const char* typed;
        bool required;
        bool ok;
        const char* answer;
    } cases[] = {
        {"my pass", true, true, "my pass"},
        // A space is a character of the passphrase, never a press of OK.
        {" ", true, true, " "},
        // Enter on the untouched entry is OK on it: refused when required.
        {"", true, false, ""},
        {"", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.typed + "'");
        bool stayedOpen = false;
        whileWaiting([&c, &stayedOpen] {
            Passwd_Window* window = dialog("回车");
            // No click comes first: the typed keys still reach the entry, which has focus when the
            // dialog opens.
            typeText(window, c.typed);
            key(window, FL_Enter, "\r");
            // A refused Enter leaves the dialog up; it is then cancelled so that the blocking call
            // returns.
            stayedOpen = window->shown() != 0;
            if (stayedOpen) click(window->cancelbutton);
        });
        Passwd_Result result = custom_password_window("回车", nullptr, c.required);
        EXPECT_EQ(stayedOpen, !c.ok);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.passwd, c.answer);
    }
}

TEST_F(PasswordDialog, EveryOtherWayOutAnswersCancelEvenAfterAConfirmedDialog) {
    struct Way {
        const char* name;
        void (*close)(Passwd_Window*);
    } ways[] = {
        {"cancel button", [](Passwd_Window* w) { click(w->cancelbutton); }},
        {"title-bar close", [](Passwd_Window* w) {
             // A press and a release on the title-bar close button, in window coordinates.
             push(w, CLOSE_X, CLOSE_Y);
             release(w, CLOSE_X, CLOSE_Y);
         }},
        {"Escape", [](Passwd_Window* w) { key(w, FL_Escape); }},
    };
    for (const Way& way : ways) {
        // A confirmed dialog comes first, so an ok answer from the previous dialog cannot leak
        // into the next one.
        ASSERT_TRUE(confirmed("第一次", "first").ok);
        whileWaiting([&way] {
            Passwd_Window* window = dialog("第二次");
            typeInto(window, "typed");
            way.close(window);
        });
        Passwd_Result result = custom_password_window("第二次", nullptr, true);
        EXPECT_FALSE(result.ok) << way.name;
        EXPECT_EQ(result.passwd, "") << way.name;
        EXPECT_EQ(shownWindow<Passwd_Window>("第二次"), nullptr) << way.name;
    }
}

TEST_F(PasswordDialog, ARequiredEntryIsRefusedWhileTheFieldShowsItsHint) {
    bool stayedOpen = false;
    std::string tip;
    Fl_Color inputColor = 0;
    whileWaiting([&] {
        Passwd_Window* window = dialog("必填");
        click(window->commitbutton);
        // Read before the cancel: an empty required entry keeps the dialog open, colours the entry
        // with the theme's error colour and shows the tip among the window's visible children.
        stayedOpen = window->shown() != 0;
        inputColor = window->passwdinput->color();
        for (int i = 0; i < window->children(); ++i) {
            Fl_Widget* child = window->child(i);
            if (child->visible() && child->label() && std::string(child->label()) == "密码不能为空") {
                tip = child->label();
            }
        }
        click(window->cancelbutton);
    });
    Passwd_Result result = custom_password_window("必填", nullptr, true);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(tip, "密码不能为空");
    EXPECT_EQ(inputColor, CurrentTheme->error_color);
    EXPECT_FALSE(result.ok);
}

TEST_F(PasswordDialog, AnOptionalEntryLeftAtItsHintAnswersEmpty) {
    const char* hint = "请输入秘钥口令(未设置请点击确认)";
    std::string shown;
    bool entryFocused = false;
    whileWaiting([&] {
        Passwd_Window* window = dialog("秘钥");
        // While the hint is shown, the entry's value is the hint text itself, yet OK answers an
        // empty password.
        shown = window->passwdinput->value();
        entryFocused = Fl::focus() == window->passwdinput;
        click(window->commitbutton);
    });
    Passwd_Result result = custom_password_window("秘钥", hint, false);
    EXPECT_EQ(shown, hint);
    EXPECT_TRUE(entryFocused);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.passwd, "");
}

TEST_F(PasswordDialog, TheHintIsPlainAndWhatIsTypedIsHiddenForGood) {
    std::vector<int> types;
    whileWaiting([&] {
        Passwd_Window* window = dialog("掩码");
        drawNow(window);
        // The type is read after each draw: plain while the hint shows, secret once something is
        // typed, and still secret after both characters are deleted.
        types.push_back(window->passwdinput->type());
        typeInto(window, "ab");
        drawNow(window);
        types.push_back(window->passwdinput->type());
        key(window, FL_BackSpace);
        key(window, FL_BackSpace);
        drawNow(window);
        types.push_back(window->passwdinput->type());
        click(window->cancelbutton);
    });
    custom_password_window("掩码", nullptr, false);
    EXPECT_EQ(types, (std::vector<int>{FL_NORMAL_INPUT, FL_SECRET_INPUT, FL_SECRET_INPUT}));
}

TEST_F(PasswordDialog, NestedDialogsKeepTheirOwnAnswersAndUnwindInOrder) {
    std::vector<std::string> order;
    Passwd_Result inner;
    whileWaiting([&] {
        // The outer dialog gets its text, then a second wait is queued before the inner dialog
        // opens inside the outer's wait.
        typeInto(dialog("外层"), "outer-pw");
        whileWaiting([&] {
            // The outer dialog is answered first, the inner one last.
            click(dialog("外层")->commitbutton);
            Passwd_Window* window = dialog("内层");
            typeInto(window, "inner-pw");
            click(window->commitbutton);
        });
        // The inner call returns first because it is nested on top of the outer's wait, even
        // though the outer dialog was committed first.
        inner = custom_password_window("内层", nullptr, true);
        order.push_back("inner returned");
    });
    Passwd_Result outer = custom_password_window("外层", nullptr, true);
    order.push_back("outer returned");
    EXPECT_EQ(outer.passwd, "outer-pw");
    EXPECT_EQ(inner.passwd, "inner-pw");
    EXPECT_TRUE(outer.ok && inner.ok);
    EXPECT_EQ(order, (std::vector<std::string>{"inner returned", "outer returned"}));
}

TEST_F(PasswordDialog, OpensLeftOfThePointerButInsideTheScreen) {
    int screenX, screenY, screenW, screenH;
    // Work area of the screen holding the point 0, 0, used to clamp the expected positions.
    Fl::screen_work_area(screenX, screenY, screenW, screenH, 0, 0);
    struct Case {
        int pointerX, pointerY, x, y;
    } cases[] = {
        {900, 100, 290, 100},
        {100, 100, screenX, 100},
        {900, screenY + screenH - 10, 290, screenY + screenH - 200},
    };
    // The dialog opens 610 px left of the pointer, at the pointer's height: 900 - 610 = 290; 100 -
    // 610 would leave the screen and is clamped to its left edge; near the bottom, y is pulled up
    // to 200 px above the work area's bottom.
    for (const Case& c : cases) {
        Fl::e_x_root = c.pointerX;
        Fl::e_y_root = c.pointerY;
        int x = -1, y = -1;
        whileWaiting([&] {
            Passwd_Window* window = dialog("位置");
            x = window->x();
            y = window->y();
            click(window->cancelbutton);
        });
        custom_password_window("位置", nullptr, false);
        EXPECT_EQ(x, c.x) << c.pointerX << "," << c.pointerY;
        EXPECT_EQ(y, c.y) << c.pointerX << "," << c.pointerY;
    }
}
