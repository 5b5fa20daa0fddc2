/*
 * Wraps the toolkit's repeat button so that it swaps background and label colours on hover. The
 * colour setters record the normal and hover values and pass them on, and handle switches between
 * them on enter, push and leave.
 */
#include "Custom_Repeat_Button.h"

namespace {
// The hover colours start equal to this; one that is still equal is skipped when the colours
// switch.
constexpr Fl_Color UNSET = 0xFFFFFFFFu;
}

Custom_Repeat_Button::Custom_Repeat_Button(int x, int y, int w, int h, const char* label)
    : Fl_Repeat_Button(x, y, w, h, label) {}

// The toolkit's repeat timer runs while the button is down; releasing it
// here stops the timer with the button.
Custom_Repeat_Button::~Custom_Repeat_Button() { Fl_Repeat_Button::handle(FL_RELEASE); }

void Custom_Repeat_Button::color(Fl_Color colour) {
    normalColor_ = colour;
    Fl_Repeat_Button::color(colour);
}

void Custom_Repeat_Button::selection_color(Fl_Color colour) {
    hoverColor_ = colour;
    Fl_Repeat_Button::selection_color(colour);
}

void Custom_Repeat_Button::labelcolor(Fl_Color colour) {
    normalLabel_ = colour;
    Fl_Repeat_Button::labelcolor(colour);
}

// Only stored; the base label colour changes to it on enter.
void Custom_Repeat_Button::selection_labelcolor(Fl_Color colour) { hoverLabel_ = colour; }

int Custom_Repeat_Button::handle(int event) {
    switch (event) {
    case FL_PUSH:
        if (hoverColor_ != UNSET) Fl_Repeat_Button::color(hoverColor_);
        redraw();
        // The push is not passed to the base class; the callback runs once for it here.
        do_callback();
        return 1;
    case FL_ENTER:
        if (hoverColor_ != UNSET && hoverColor_ != normalColor_) {
            Fl_Repeat_Button::color(hoverColor_);
        }
        if (hoverLabel_ != UNSET) Fl_Repeat_Button::labelcolor(hoverLabel_);
        redraw();
        return 1;
    case FL_LEAVE:
        Fl_Repeat_Button::color(normalColor_);
        Fl_Repeat_Button::labelcolor(normalLabel_);
        redraw();
        return 1;
    default:
        return Fl_Repeat_Button::handle(event);
    }
}
