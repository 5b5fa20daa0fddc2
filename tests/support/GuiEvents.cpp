#include "GuiEvents.h"

#include <chrono>
#include <memory>

#include "Themes.h"

namespace testsupport {

void useTheme(const std::string& theme) {
    static bool filled = false;
    if (!filled) initialize_themes();
    filled = true;
    select_theme(theme);
}

static void placePointer(Fl_Window* window, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window->x() + x;
    Fl::e_y_root = window->y() + y;
}

void click(Fl_Window* window, int x, int y) {
    placePointer(window, x, y);
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    Fl::e_clicks = 0;
    Fl::e_is_click = 1;
    Fl::handle(FL_PUSH, window);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, window);
}

void pressKey(Fl_Window* window, int key, const char* text) {
    static std::string typed;
    typed = text;
    Fl::e_keysym = key;
    Fl::e_state = 0;
    Fl::e_text = &typed[0];
    Fl::e_length = static_cast<int>(typed.size());
    Fl::handle(FL_KEYBOARD, window);
    Fl::e_length = 0;
}

void typeText(Fl_Window* window, const std::string& text) {
    for (char c : text) pressKey(window, static_cast<unsigned char>(c), std::string(1, c).c_str());
}

void drawNow(Fl_Window* window) {
    window->wait_for_expose();
    Fl::flush();
}

void runFor(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) Fl::wait(0.02);
}

static void runAction(void* data) {
    std::unique_ptr<std::function<void()>> action(static_cast<std::function<void()>*>(data));
    (*action)();
}

void whileWaiting(std::function<void()> action) {
    Fl::add_timeout(0.0, runAction, new std::function<void()>(std::move(action)));
}

}  // namespace testsupport
