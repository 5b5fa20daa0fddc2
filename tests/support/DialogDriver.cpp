/*
 * Queues one-off callbacks on the FLTK loop and types strings as key events.
 */
#include "DialogDriver.h"

#include <memory>

#include "GuiEvents.h"

namespace testsupport {

static void runAction(void* data) {
    // Takes ownership of the heap copy made by whileWaiting and deletes it after the single run.
    std::unique_ptr<std::function<void()>> action(static_cast<std::function<void()>*>(data));
    (*action)();
}

void whileWaiting(std::function<void()> action) {
    Fl::add_timeout(0.0, runAction, new std::function<void()>(std::move(action)));
}

void typeText(Fl_Window* window, const std::string& text) {
    for (char c : text) key(window, static_cast<unsigned char>(c), std::string(1, c));
}

}  // namespace testsupport
