#pragma once
// Drives dialogs whose showing function runs its own loop: actions run from
// that loop, on windows found by class and title.

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstring>
#include <functional>
#include <string>

namespace testsupport {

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

// Each character of text typed into the focused widget of window.
void typeText(Fl_Window* window, const std::string& text);

}  // namespace testsupport
