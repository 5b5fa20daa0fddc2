/*
 * Tests of Custom_Window in a live FLTK GUI: its title-bar geometry and colours, the title copy it
 * keeps, dragging by the pointer, the close action through the button and Escape, theme redraws
 * and a missing icon file. Each test builds a window and calls end() before reading children. Many
 * also show it, so that synthetic push, drag, release and key events reach its event handling.
 * Children are read by index in construction order: the title group, then the minimise button when
 * set, then the icon button.
 */
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Input.H>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "Custom_Input.h"
#include "Custom_Window.h"
#include "GuiEvents.h"
#include "TestSupport.h"
#include "Themes.h"

using namespace testsupport;

namespace {

class WindowTest : public ::testing::Test {
protected:
    // Selecting the dark theme before every test is why the colour checks compare against
    // darkPlusTheme.
    void SetUp() override { startGui("Dark"); }
    // The main window's size and title bar.
    std::unique_ptr<Custom_Window> mainSized() {
        auto window = std::make_unique<Custom_Window>(968, 650, 36, 20, "Vireo-IDE Web Client");
        window->position(100, 80);
        return window;
    }
};

// Each coordinate is checked and tagged separately, so a failure names which of x, y, w or h is
// off.
void expectRect(const Fl_Widget* w, int x, int y, int width, int height, const char* what) {
    EXPECT_EQ(w->x(), x) << what;
    EXPECT_EQ(w->y(), y) << what;
    EXPECT_EQ(w->w(), width) << what;
    EXPECT_EQ(w->h(), height) << what;
}

// The window's own children in the order they were built.
Fl_Group* titleGroup(Custom_Window& w) { return w.child(0)->as_group(); }

}  // namespace

TEST_F(WindowTest, MainSizedTitleBarHasItsGeometry) {
    TempDir dir;
    writePng(dir.file("logo.png"), 64, 64, "blue");
    auto window = mainSized();
    window->setMiniButton();
    window->setIcon(dir.file("logo.png"));
    window->end();
    Fl_Group* title = titleGroup(*window);
    expectRect(title, 0, 0, 968, 34, "title group");
    // The close button sits 36 pixels in from the right edge (968 - 36 = 932), and the minimise
    // button 28 further left at 904.
    expectRect(title->child(0), 932, 8, 20, 20, "close button");
    expectRect(title->child(1), 36, 0, 896, 36, "title box");
    EXPECT_STREQ(title->child(1)->label(), "Vireo-IDE Web Client");
    expectRect(window->child(1), 904, 8, 20, 20, "minimise button");
    expectRect(window->child(2), 16, 8, 20, 20, "icon button");
    ASSERT_NE(static_cast<Fl_Button*>(window->child(2))->image(), nullptr);
    // The 64x64 logo is expected scaled down to the button's 20-pixel width.
    EXPECT_EQ(static_cast<Fl_Button*>(window->child(2))->image()->w(), 20);
    EXPECT_FALSE(window->border());
    EXPECT_EQ(window->color(), darkPlusTheme.page_bg);
    EXPECT_EQ(title->color(), darkPlusTheme.window_bg);
}

TEST_F(WindowTest, TitleIsCopiedWhileTheWindowLabelIsTheCallersString) {
    char title[] = "first";
    Custom_Window window(300, 200, 40, 20, title);
    window.end();
    // Pointers are compared: the window label is the caller's own buffer, while the title box
    // holds a separate copy with the same text.
    EXPECT_EQ(window.label(), title);
    EXPECT_NE(titleGroup(window)->child(1)->label(), title);
    EXPECT_STREQ(titleGroup(window)->child(1)->label(), "first");
}

TEST_F(WindowTest, DraggingTheBodyMovesByThePointersMovement) {
    auto window = mainSized();
    auto* box = new Fl_Box(300, 300, 100, 50, "label");
    window->end();
    showWindow(window.get());
    const int x0 = window->x();
    const int y0 = window->y();
    struct Step {
        int x, y;
    };
    // On the body, then on the title, then on a box that takes no push.
    for (Step start : {Step{500, 400}, Step{200, 15}, Step{box->x() + 5, box->y() + 5}}) {
        // The start is taken per step, and the move must equal the last drag offset (37, 21), not
        // the sum of both drags, because drags are measured from the push point.
        const int wx = window->x();
        const int wy = window->y();
        push(window.get(), start.x, start.y);
        drag(window.get(), start.x + 30, start.y + 12);
        drag(window.get(), start.x + 37, start.y + 21);
        release(window.get(), start.x + 37, start.y + 21);
        EXPECT_EQ(window->x(), wx + 37);
        EXPECT_EQ(window->y(), wy + 21);
    }
    // Three steps give 3 * 37 = 111 and 3 * 21 = 63 from the first position.
    EXPECT_EQ(window->x(), x0 + 3 * 37);
    EXPECT_EQ(window->y(), y0 + 3 * 21);
    // After the release a drag moves nothing.
    drag(window.get(), 10, 10);
    EXPECT_EQ(window->x(), x0 + 3 * 37);
}

TEST_F(WindowTest, PushOnAButtonOrAnInputOrWithTheRightButtonDoesNotMove) {
    auto window = mainSized();
    int closes = 0;
    window->setCloseCallback([](Fl_Widget*, void* n) { ++*static_cast<int*>(n); }, &closes);
    auto* input = new Custom_Input(100, 100, 200, 28, "hint", nullptr);
    window->end();
    showWindow(window.get());
    const int x0 = window->x();
    const int y0 = window->y();
    struct Start {
        int x, y, button;
    };
    // 940,15 lies in the close button (932..952, 8..28), 150,110 lies in the input (100..300,
    // 100..128), and the third push uses mouse button 3 on the body.
    for (Start s : {Start{940, 15, 1}, Start{150, 110, 1}, Start{500, 400, 3}}) {
        push(window.get(), s.x, s.y, s.button);
        drag(window.get(), s.x + 40, s.y + 40, s.button);
        release(window.get(), s.x + 40, s.y + 40, s.button);
        EXPECT_EQ(window->x(), x0);
        EXPECT_EQ(window->y(), y0);
    }
    // Only the push and release on the close button run the callback, so it counts exactly one.
    EXPECT_EQ(closes, 1);
    // The right-button push took the focus away from the input.
    EXPECT_NE(Fl::focus(), input);
}

TEST_F(WindowTest, ShownWindowGivesNoInputTheFocus) {
    auto window = mainSized();
    auto* input = new Custom_Input(100, 100, 200, 28, "请输入用户名", nullptr);
    window->end();
    showWindow(window.get());
    // Running the loop lets any deferred focus change happen before the check.
    runLoop(0.1);
    EXPECT_NE(Fl::focus(), input);
    EXPECT_STREQ(input->value(), "请输入用户名");
}

TEST_F(WindowTest, CloseButtonHidesAndLaterDestroysTheWindow) {
    // The window is allocated with new because the close path deletes it; the tracker detects that
    // without touching freed memory.
    auto* window = new Custom_Window(300, 200, 40, 20, "closing");
    window->end();
    showWindow(window);
    Fl_Widget_Tracker alive(window);
    // 300 - 40 + 5 = 265 lands 5 pixels inside the close button's 40-pixel-wide area.
    push(window, 300 - 40 + 5, 15);
    release(window, 300 - 40 + 5, 15);
    EXPECT_TRUE(alive.exists());
    // Deletion is deferred: right after the release the window is hidden but still exists.
    EXPECT_FALSE(window->shown());
    EXPECT_TRUE(waitFor([&] { return !alive.exists(); }));
    // The close button's colour restore must not outlive it.
    runLoop(0.7);
}

TEST_F(WindowTest, EscapeRunsTheCloseAction) {
    // Without its own close action the window is hidden and destroyed.
    auto* plain = new Custom_Window(300, 200, 40, 20, "plain");
    plain->end();
    showWindow(plain);
    Fl_Widget_Tracker alive(plain);
    key(plain, FL_Escape);
    EXPECT_FALSE(plain->shown());
    EXPECT_TRUE(waitFor([&] { return !alive.exists(); }));

    // With one, Escape runs it as the close button would, with the button.
    struct Closes {
        int count = 0;
        Fl_Widget* widget = nullptr;
    } closes;
    // A stack object is used here because a window with its own close callback stays alive and
    // shown.
    Custom_Window owned(300, 200, 40, 20, "owned");
    owned.setCloseCallback(
        [](Fl_Widget* widget, void* data) {
            auto* seen = static_cast<Closes*>(data);
            ++seen->count;
            seen->widget = widget;
        },
        &closes);
    owned.end();
    showWindow(&owned);
    key(&owned, FL_Escape);
    EXPECT_EQ(closes.count, 1);
    EXPECT_EQ(closes.widget, titleGroup(owned)->child(0));
    EXPECT_TRUE(owned.shown());
}

TEST_F(WindowTest, RedrawthemeTakesTheCurrentTheme) {
    auto window = mainSized();
    window->setMiniButton();
    window->end();
    // select_theme only changes the current theme; redrawtheme must copy its colours onto every
    // part.
    select_theme("Light");
    window->redrawtheme();
    EXPECT_EQ(window->color(), lightPlusTheme.page_bg);
    EXPECT_EQ(titleGroup(*window)->color(), lightPlusTheme.window_bg);
    EXPECT_EQ(titleGroup(*window)->child(0)->color(), lightPlusTheme.window_bg);
    EXPECT_EQ(titleGroup(*window)->child(1)->labelcolor(), lightPlusTheme.text_color);
    EXPECT_EQ(window->child(1)->color(), lightPlusTheme.window_bg);
}

TEST_F(WindowTest, MissingLogoLeavesTheWindowWithoutIcon) {
    TempDir dir;
    // getcwd with a null buffer allocates the string, which is freed at the end.
    char* previous = getcwd(nullptr, 0);
    // In the empty temporary directory the relative logo path does not exist.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Custom_Window window(300, 200, 40, 20, "no images");
    window.setIcon("./images/LOGO.png");
    window.end();
    showWindow(&window);
    // Without a minimise button, the icon button is child 1.
    EXPECT_EQ(static_cast<Fl_Button*>(window.child(1))->image(), nullptr);
    window.hide();
    ASSERT_EQ(chdir(previous), 0);
    free(previous);
}
