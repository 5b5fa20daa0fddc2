#include "Custom_Check_Button.h"

#include "Logger.h"
#include "Themes.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

Custom_Check_Button::Custom_Check_Button(int x, int y, int w, int h, const char* label)
    : Fl_Button(x, y, w, h, label) {
    box(FL_FLAT_BOX);
    down_box(FL_FLAT_BOX);
    redrawtheme();
}

void Custom_Check_Button::redrawtheme() {
    boxColor_ = CurrentTheme->check_bg;
    hoverColor_ = CurrentTheme->check_selected;
    selection_color(CurrentTheme->check_mark);
    color(CurrentTheme->check_frame);
    redraw();
}

void Custom_Check_Button::draw() {
    if (box() != FL_NO_BOX) {
        draw_box(Fl::pushed() == this ? fl_down(box()) : box(), color());
    }
    if (down_box() == FL_NO_BOX) {
        loggerDebug("Custom_Check_Button out");
        return;
    }
    const int side = w() - 4;
    const int boxY = y() + (h() - side) / 2;
    // A box checked by its owner (value(1)) shows the checked colour too;
    // the tick is white and would vanish on the light theme's white box.
    const Fl_Color fill = value() ? CurrentTheme->check_selected : boxColor_;
    draw_box(down_box(), x() + Fl::box_dx(box()) + 2, boxY, side, side, fill);
    if (value()) drawTick(boxY, side);
}

// The tick as the toolkit's light button draws it.
void Custom_Check_Button::drawTick(int boxY, int side) {
    const int tx = x() + Fl::box_dx(box()) + 5;
    const int tw = side - 6;
    const int d1 = tw / 3;
    const int d2 = tw - d1;
    const int ty = boxY + (side + d2) / 2 - d1 - 2;
    fl_color(active_r() ? selection_color() : fl_inactive(selection_color()));
    for (int n = 0; n < 3; ++n) {
        fl_line(tx, ty + n, tx + d1, ty + n + d1);
        fl_line(tx + d1, ty + n + d1, tx + tw - 1, ty + n + d1 - d2 + 1);
    }
}

int Custom_Check_Button::handle(int event) {
    switch (event) {
    case FL_PUSH:
        value(!value());
        if (hoverColor_ != boxColor_) {
            boxColor_ = value() ? CurrentTheme->check_selected : CurrentTheme->check_bg;
        }
        redraw();
        return 1;
    case FL_DRAG:
        // The push already inverted the state; the toolkit's drag would
        // invert it again.
        return 1;
    case FL_ENTER:
        if (hoverColor_ != boxColor_ && !value()) {
            boxColor_ = CurrentTheme->check_selected;
            redraw();
        }
        return 1;
    case FL_LEAVE:
        if (!value()) boxColor_ = CurrentTheme->check_bg;
        redraw();
        return 1;
    default:
        return Fl_Button::handle(event);
    }
}
