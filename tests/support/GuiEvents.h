#pragma once
// Real FLTK events for the gui tests: pushes at window coordinates, key
// presses, and actions that run while a dialog's own loop waits.

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstring>
#include <functional>
#include <string>

namespace testsupport {

// Fills both theme records once and selects "Dark" or any other (light).
void useTheme(const std::string& theme);

// A left-button push and release at (x, y) inside window.
void click(Fl_Window* window, int x, int y);
// A key press sent to window, with the text the key types.
void pressKey(Fl_Window* window, int key, const char* text = "");
// Each character of text typed into the focused widget of window.
void typeText(Fl_Window* window, const std::string& text);
// Waits until window is mapped, then draws what is damaged.
void drawNow(Fl_Window* window);
// Runs the toolkit loop for that long (timeouts and redraws included).
void runFor(double seconds);

// Runs action from the toolkit loop as soon as it is idle again, e.g. while
// a dialog's showing function waits.
void whileWaiting(std::function<void()> action);

// The shown window of that class whose own label is title (any, for null);
// null when none.
template <typename W>
W* shownWindow(const char* title = nullptr) {
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
        auto* found = dynamic_cast<W*>(window);
        if (found && (!title || (found->label() && std::strcmp(found->label(), title) == 0))) return found;
    }
    return nullptr;
}

}  // namespace testsupport
