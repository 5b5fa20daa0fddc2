/*
 * Opens a dialog 610 px left of the pointer at the pointer's height, kept on the pointer's screen.
 */
#include "DialogPlacement.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>

namespace {
constexpr int LEFT_OF_POINTER = 610;

// For example, with the pointer at x 300, an area of 0..1920 and a window 500 wide, -310 becomes
// max(0, min(-310, 1420)) = 0. A window larger than the area starts at start.
int clampInto(int value, int start, int length, int size) {
    return std::max(start, std::min(value, start + length - size));
}
}  // namespace

void placeNearPointer(Fl_Window* window) {
    const int pointerX = Fl::event_x_root();
    const int pointerY = Fl::event_y_root();
    int x, y, w, h;
    Fl::screen_work_area(x, y, w, h, pointerX, pointerY);
    window->position(clampInto(pointerX - LEFT_OF_POINTER, x, w, window->w()),
                     clampInto(pointerY, y, h, window->h()));
}
