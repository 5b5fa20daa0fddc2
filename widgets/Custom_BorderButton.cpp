/*
 * A flat text button drawn as a border-coloured box with an inset background fill and a centred
 * label. It keeps normal and hover pairs of background and label colours; showColors stores the
 * pair to draw and redraws. Enter and push switch to the hover pair, and leave switches back to
 * the normal pair. The callback runs on the push, and other events go to Fl_Button.
 */
#include "Custom_BorderButton.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

Custom_BorderButton::Custom_BorderButton(int x, int y, int w, int h, Fl_Color background,
                                         Fl_Color border)
    : Fl_Button(x, y, w, h),
      currentBackground_(background),
      border_(border),
      normalBackground_(background) {
    box(FL_FLAT_BOX);
    down_box(FL_FLAT_BOX);
}

// Sets both normal and current, so the colour also survives a later leave; the hover pair changes
// only through setforeg_color and setforelabel_color.
void Custom_BorderButton::color(Fl_Color background) {
    normalBackground_ = background;
    currentBackground_ = background;
}

void Custom_BorderButton::bordercolor(Fl_Color border) { border_ = border; }

void Custom_BorderButton::setforeg_color(Fl_Color background) { hoverBackground_ = background; }

void Custom_BorderButton::labelcolor(Fl_Color label) {
    normalLabel_ = label;
    currentLabel_ = label;
}

void Custom_BorderButton::setforelabel_color(Fl_Color label) { hoverLabel_ = label; }

void Custom_BorderButton::draw() {
    if (box() != FL_NO_BOX) {
        // The outer box shows the border colour; the inner box is inset 1 px on each side, so a 1
        // px frame remains: at 80×30 the fill is 78×28 at (x+1, y+1).
        draw_box(box(), x(), y(), w(), h(), border_);
        const int d = Fl::box_dx(box());
        draw_box(down_box(), x() + d + 1, y() + 1, w() - 2, h() - 2, currentBackground_);
    }
    if (label() == nullptr) return;
    fl_font(labelfont(), labelsize());
    fl_color(currentLabel_);
    // The label is drawn in the current label colour, not in Fl_Button's labelcolor, and with
    // symbol drawing enabled.
    fl_draw(label(), x(), y(), w(), h(), FL_ALIGN_CENTER, nullptr, 1);
}

void Custom_BorderButton::showColors(Fl_Color background, Fl_Color label) {
    currentBackground_ = background;
    currentLabel_ = label;
    redraw();
}

int Custom_BorderButton::handle(int event) {
    switch (event) {
    case FL_PUSH:
        // Colours are switched before the callback, so the pressed look is already set while it
        // runs.
        showColors(hoverBackground_, hoverLabel_);
        do_callback();
        return 1;
    case FL_DRAG:
        // The push already acted: no second callback on the release.
        return 1;
    case FL_ENTER:
        showColors(hoverBackground_, hoverLabel_);
        return 1;
    case FL_LEAVE:
        showColors(normalBackground_, normalLabel_);
        return 1;
    default:
        return Fl_Button::handle(event);
    }
}
