/*
 * Simulates user input on FLTK windows by filling Fl's event fields and dispatching through
 * Fl::handle, and runs the event loop for tests. The mouse helpers share the window position saved
 * at each push. If a drag moves the window, the pointer's screen position stays fixed and the
 * window-relative position is recomputed. key keeps its text in a static so that Fl::e_text stays
 * valid after the call returns.
 */
#include "GuiEvents.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <chrono>
#include <stdexcept>

#include "TestSupport.h"
#include "Themes.h"

namespace testsupport {

void startGui(const std::string& theme) {
    fl_open_display();
    initialize_themes();
    select_theme(theme);
}

void runLoop(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) Fl::wait(0.01);
}

bool waitFor(const std::function<bool()>& state, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // state is checked before each wait, so a condition that is already true returns at once
    // without running the loop.
    while (!state()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        Fl::wait(0.01);
    }
    return true;
}

void drawNow(Fl_Window* window) {
    // Waits until the window is exposed, then flush draws any pending damage.
    window->wait_for_expose();
    Fl::flush();
}

void showWindow(Fl_Window* window) {
    window->show();
    drawNow(window);
}

static int buttonMask(int button) {
    // Any button other than 1 or 2 gets the third button's mask.
    return button == 1 ? FL_BUTTON1 : button == 2 ? FL_BUTTON2 : FL_BUTTON3;
}

// Where the window was at the last push: a real pointer stays put on the
// screen while the window it drags moves under it.
static int pushedWindowX = 0;
static int pushedWindowY = 0;

static void pointerAt(Fl_Window* window, int x, int y, int button) {
    Fl::e_x_root = pushedWindowX + x;
    Fl::e_y_root = pushedWindowY + y;
    // Local coordinates subtract the window's current position. For example, if the push was at
    // local 50 with the window at x 100, and a drag moved the window to 130, the same screen point
    // now reads local 20.
    Fl::e_x = Fl::e_x_root - window->x();
    Fl::e_y = Fl::e_y_root - window->y();
    Fl::e_keysym = FL_Button + button;
}

void push(Fl_Window* window, int x, int y, int button) {
    pushedWindowX = window->x();
    pushedWindowY = window->y();
    pointerAt(window, x, y, button);
    Fl::e_state = buttonMask(button);
    // e_clicks 0 marks the push as a single click, not part of a double click.
    Fl::e_clicks = 0;
    Fl::e_is_click = 1;
    Fl::handle(FL_PUSH, window);
}

void drag(Fl_Window* window, int x, int y, int button) {
    pointerAt(window, x, y, button);
    Fl::e_state = buttonMask(button);
    Fl::e_is_click = 0;
    Fl::handle(FL_DRAG, window);
}

void release(Fl_Window* window, int x, int y, int button) {
    pointerAt(window, x, y, button);
    // No button is held after the release.
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, window);
}

void click(Fl_Widget* widget) {
    Fl_Window* window = widget->top_window();
    // Aims at the widget's centre. For example, x 10 with width 40 gives x 30.
    const int x = widget->x() + widget->w() / 2;
    const int y = widget->y() + widget->h() / 2;
    push(window, x, y);
    release(window, x, y);
}

void key(Fl_Window* window, int keysym, const std::string& text) {
    static std::string current;
    current = text;
    Fl::e_keysym = keysym;
    Fl::e_state = 0;
    Fl::e_text = const_cast<char*>(current.c_str());
    Fl::e_length = static_cast<int>(current.size());
    Fl::handle(FL_KEYBOARD, window);
}

void writePng(const std::string& path, int w, int h, const std::string& colour) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // ImageMagick's convert draws a solid image in colour, and the PNG32: prefix forces 32-bit
    // RGBA output.
    shell("convert -size " + size + " xc:" + colour + " 'PNG32:" + path + "'");
}

}  // namespace testsupport
