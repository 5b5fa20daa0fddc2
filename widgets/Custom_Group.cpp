#include "Custom_Group.h"

#include "Themes.h"

#include <FL/fl_draw.H>

Custom_Group::Custom_Group(int x, int y, int w, int h, const char* label)
    : Fl_Group(x, y, w, h, label), border_(CurrentTheme->group_border) {}

void Custom_Group::set_bordercolor(Fl_Color colour) { border_ = colour; }

// The line goes over the lowest pixel row of the children.
void Custom_Group::draw() {
    Fl_Group::draw();
    fl_rectf(x(), y() + h() - 1, w(), 1, border_);
}
