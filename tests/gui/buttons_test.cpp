/*
 * Each test builds the custom buttons in a fresh 300 by 200 window and drives them with pointer
 * events. The checks cover these points: a button acts once, on the push; the push and hover
 * shades follow the theme; the colour comes back after a push; icons are scaled and cached; the
 * check box and the repeat button keep their own rules. Calls is the callback every test hands
 * out, so the count and the held-button flag show when a callback ran and how often.
 */
#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <memory>

#include "Custom_BorderButton.h"
#include "Custom_Button.h"
#include "Custom_Check_Button.h"
#include "Custom_Radio_Button.h"
#include "Custom_Repeat_Button.h"
#include "GuiEvents.h"
#include "TestSupport.h"
#include "Themes.h"

using namespace testsupport;

namespace {

// Filled in by record, whose data pointer must be a Calls. buttonDownAtCall is true only when the
// callback ran while a mouse button was still held, that is on the push rather than the release.
struct Calls {
    int count = 0;
    bool buttonDownAtCall = false;
    static void record(Fl_Widget*, void* data) {
        auto* calls = static_cast<Calls*>(data);
        ++calls->count;
        calls->buttonDownAtCall = Fl::event_buttons() != 0;
    }
};

class ButtonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        startGui("Dark");
        window = std::make_unique<Fl_Window>(300, 200);
    }
    // begin and end make the new button a child of the test window, so the window's unique_ptr
    // frees it along with the window after the test.
    template <typename Button, typename... Args>
    Button* build(Args... args) {
        window->begin();
        auto* button = new Button(args...);
        window->end();
        return button;
    }
    void show() { showWindow(window.get()); }
    // Replaced in each SetUp. Deleting the old window takes every button built into it.
    std::unique_ptr<Fl_Window> window;
};

}  // namespace

TEST_F(ButtonsTest, EveryButtonActsOnThePushOnceWhateverFollows) {
    Calls plain, bordered, radio;
    auto* b1 = build<Custom_Button>(10, 10, 40, 30, FL_GRAY);
    auto* b2 = build<Custom_BorderButton>(60, 10, 68, 28, FL_GRAY, FL_BLACK);
    auto* b3 = build<Custom_Radio_Button>(140, 10, 28, 28, "r");
    b1->callback(Calls::record, &plain);
    b2->callback(Calls::record, &bordered);
    b3->callback(Calls::record, &radio);
    show();
    // Each button gets its own Calls, so a callback that fires on the wrong button shows up as a
    // wrong count.
    for (auto [button, calls] : {std::pair<Fl_Widget*, Calls*>{b1, &plain}, {b2, &bordered},
                                 {b3, &radio}}) {
        const int x = button->x() + 5;
        const int y = button->y() + 5;
        // The callback has already run by the time push returns, with the button still down.
        push(window.get(), x, y);
        EXPECT_EQ(calls->count, 1);
        EXPECT_TRUE(calls->buttonDownAtCall);
        // A small move while held, then the release: nothing more runs.
        drag(window.get(), x + 3, y + 2);
        drag(window.get(), x + 1, y + 1);
        release(window.get(), x + 1, y + 1);
        EXPECT_EQ(calls->count, 1);
        // A value of 0 after the release means none of the three button kinds stays latched down.
        EXPECT_EQ(static_cast<Fl_Button*>(button)->value(), 0);
    }
}

TEST_F(ButtonsTest, PushShadeIsLighterInTheDarkThemeAndDarkerInTheLight) {
    for (const char* theme : {"Dark", "Light"}) {
        select_theme(theme);
        // The hover colour is a mid grey for the theme. Pushing must shade it lighter under Dark
        // and darker under Light, and the leave event brings back the base FL_BLACK.
        const Fl_Color hover = std::string(theme) == "Dark" ? fl_rgb_color(88, 88, 88)
                                                            : fl_rgb_color(204, 204, 204);
        auto* button = build<Custom_Button>(10, 10, 40, 30, FL_BLACK);
        button->setforeg_color(hover);
        show();
        push(window.get(), 20, 20);
        const Fl_Color expected = std::string(theme) == "Dark" ? fl_lighter(hover) : fl_darker(hover);
        EXPECT_EQ(button->color(), expected) << theme;
        release(window.get(), 20, 20);
        EXPECT_EQ(button->color(), hover) << theme;
        button->handle(FL_LEAVE);
        EXPECT_EQ(button->color(), FL_BLACK) << theme;
        // Deleted by hand so that the second theme's pass builds a fresh button at the same place.
        delete button;
    }
}

TEST_F(ButtonsTest, ColourComesBackHalfASecondAfterAPush) {
    Calls calls;
    auto* button = build<Custom_Button>(10, 10, 40, 30, FL_BLACK);
    // It has no hover colour set. The second push goes to it at 70,20, inside its 60 to 100 span.
    auto* bare = build<Custom_Button>(60, 10, 40, 30, FL_DARK_RED);
    button->setforeg_color(FL_WHITE);
    bare->callback(Calls::record, &calls);
    show();
    push(window.get(), 20, 20);
    push(window.get(), 70, 20);
    EXPECT_NE(button->color(), FL_BLACK);
    // Without a hover colour a push changes no colour but still acts.
    EXPECT_EQ(bare->color(), FL_DARK_RED);
    EXPECT_EQ(calls.count, 1);
    // waitFor polls until the timer puts the base colour back. A failed wait means the colour
    // never came back.
    EXPECT_TRUE(waitFor([&] { return button->color() == FL_BLACK; }));
}

TEST_F(ButtonsTest, ClickedButtonKeepsItsHoverLookWhenThePointerLeaves) {
    auto* button = build<Custom_Button>(10, 10, 40, 30, FL_BLACK);
    button->setforeg_color(FL_WHITE);
    // With clicked set, leaving keeps the hover colour. Setting color by hand afterwards must
    // still work.
    button->clicked = true;
    show();
    button->handle(FL_ENTER);
    button->handle(FL_LEAVE);
    EXPECT_EQ(button->color(), FL_WHITE);
    button->clicked = false;
    button->color(FL_BLACK);
    EXPECT_EQ(button->color(), FL_BLACK);
}

TEST_F(ButtonsTest, BuildingAButtonSetsTheThemesTooltipColours) {
    select_theme("Light");
    // Colours the theme never uses are set first, so the checks below show that constructing a
    // button overwrote them.
    Fl_Tooltip::color(FL_YELLOW);
    Fl_Tooltip::textcolor(FL_BLACK);
    build<Custom_Button>(10, 10, 40, 30, FL_BLACK);
    EXPECT_EQ(Fl_Tooltip::color(), lightPlusTheme.tooltip_bg);
    EXPECT_EQ(Fl_Tooltip::textcolor(), lightPlusTheme.tooltip_text);
}

TEST_F(ButtonsTest, ButtonWhoseCallbackDestroysItsWindowLeavesNoTimer) {
    // Destroyed inside its own callback: no restore may be started.
    auto* doomed = new Fl_Window(100, 100);
    auto* inner = new Custom_Button(10, 10, 40, 30, FL_BLACK);
    inner->setforeg_color(FL_WHITE);
    // The callback deletes the window that owns the button, from inside the push that called it.
    inner->callback([](Fl_Widget*, void* w) { delete static_cast<Fl_Window*>(w); }, doomed);
    doomed->end();
    showWindow(doomed);
    push(doomed, 20, 20);
    // Destroyed right after its push: the pending restore is cancelled.
    auto* other = new Fl_Window(100, 100);
    auto* button = new Custom_Button(10, 10, 40, 30, FL_BLACK);
    button->setforeg_color(FL_WHITE);
    other->end();
    showWindow(other);
    push(other, 20, 20);
    release(other, 20, 20);
    delete other;
    // Under AddressSanitizer a timer left behind writes freed memory here.
    runLoop(0.7);
    SUCCEED();
}

TEST_F(ButtonsTest, IconsAreScaledAndReloadedOnlyWhenTheyChange) {
    TempDir dir;
    const std::string icon = dir.file("icon.png");
    writePng(icon, 64, 48);
    auto* button = build<Custom_Button>(10, 10, 20, 20, FL_BLACK);
    button->set_bgiconpath(icon, 0, 0);
    // A 0,0 size scales the 64 by 48 PNG to the button's own 20 by 20.
    button->seticon();
    ASSERT_NE(button->image(), nullptr);
    Fl_Image* first = button->image();
    EXPECT_EQ(first->w(), 20);
    EXPECT_EQ(first->h(), 20);
    button->set_bgiconpath(icon, 0, 0);
    button->seticon();
    // The same path and size a second time keeps the same image object rather than loading it
    // again.
    EXPECT_EQ(button->image(), first);
    button->set_bgiconpath(icon, 10, 10);
    // A new size drops the image at once, and the next seticon loads it at 10 by 10.
    EXPECT_EQ(button->image(), nullptr);
    button->seticon();
    ASSERT_NE(button->image(), nullptr);
    EXPECT_EQ(button->image()->w(), 10);
    EXPECT_EQ(button->image()->h(), 10);

    auto* empty = build<Custom_Button>(40, 10, 20, 20, FL_BLACK);
    empty->set_bgiconpath("", 0, 0);
    empty->seticon();
    EXPECT_EQ(empty->image(), nullptr);
    auto* missing = build<Custom_Button>(70, 10, 20, 20, FL_BLACK);
    Calls calls;
    missing->callback(Calls::record, &calls);
    missing->set_bgiconpath(dir.file("absent.png"), 0, 0);
    missing->set_foregiconpath(dir.file("absent.png"), 0, 0);
    missing->seticon();
    // A path with no file behind it leaves the button without an image, yet the push below still
    // runs its callback.
    EXPECT_EQ(missing->image(), nullptr);
    show();
    push(window.get(), 80, 20);
    EXPECT_EQ(calls.count, 1);
}

TEST_F(ButtonsTest, HoverIconShowsUnderThePointerAndTheNormalOneAfter) {
    TempDir dir;
    writePng(dir.file("normal.png"), 8, 8, "gray");
    writePng(dir.file("hover.png"), 8, 8, "white");
    auto* button = build<Custom_Button>(10, 10, 30, 30, FL_BLACK);
    button->set_bgiconpath(dir.file("normal.png"), 18, 18);
    button->set_foregiconpath(dir.file("hover.png"), 18, 18);
    button->setforeg_color(FL_WHITE);
    button->seticon();
    Fl_Image* normal = button->image();
    show();
    button->handle(FL_ENTER);
    // Entering swaps in the hover icon and colour. Leaving restores the exact image object that
    // was there before.
    EXPECT_NE(button->image(), normal);
    EXPECT_EQ(button->color(), FL_WHITE);
    button->handle(FL_LEAVE);
    EXPECT_EQ(button->image(), normal);
    EXPECT_EQ(button->color(), FL_BLACK);
}

TEST_F(ButtonsTest, CheckBoxInvertsOnEachPushWithoutCallback) {
    Calls calls;
    auto* box = build<Custom_Check_Button>(10, 10, 20, 20, nullptr);
    box->callback(Calls::record, &calls);
    box->value(1);
    show();
    push(window.get(), 15, 15);
    drag(window.get(), 17, 16);
    release(window.get(), 17, 16);
    // The small drag between push and release still flips the value from 1 to 0.
    EXPECT_EQ(box->value(), 0);
    push(window.get(), 15, 15);
    release(window.get(), 15, 15);
    EXPECT_EQ(box->value(), 1);
    // The value flips on each push, but the callback set above never runs.
    EXPECT_EQ(calls.count, 0);
}

TEST_F(ButtonsTest, RepeatButtonRepeatsOnlyWhileMovedInsideAndHeld) {
    Calls calls;
    auto* button = build<Custom_Repeat_Button>(10, 10, 20, 20, "@-42<");
    button->callback(Calls::record, &calls);
    show();
    push(window.get(), 15, 15);
    // Held still for 0.7 s, the button has called back only once, for the push itself.
    runLoop(0.7);
    EXPECT_EQ(calls.count, 1);
    drag(window.get(), 16, 15);
    // A drag inside the button calls back again and starts the repeats that waitFor counts up to
    // 4.
    EXPECT_EQ(calls.count, 2);
    EXPECT_TRUE(waitFor([&] { return calls.count >= 4; }));
    release(window.get(), 16, 15);
    const int released = calls.count;
    runLoop(0.4);
    // After the release, 0.4 s passes with no further calls.
    EXPECT_EQ(calls.count, released);
}
