/*
 * Draws a radio button as a ring, with a dot inside when selected, on a flat background. A push
 * only runs the callback; the owner marks the choice through reset_radio_stat, which sets
 * selected_ and the ring colour together. Hover shows the selected ring colour, and leaving or
 * releasing restores the default ring unless the button is selected.
 */
#include "Custom_Radio_Button.h"

#include "Themes.h"

#include <FL/fl_draw.H>

Custom_Radio_Button::Custom_Radio_Button(int x, int y, int w, int h, const char* label)
    : Fl_Button(x, y, w, h, label),
      defaultRing_(CurrentTheme->radio_ring),
      currentRing_(CurrentTheme->radio_ring),
      selectedRing_(CurrentTheme->radio_selected),
      dot_(CurrentTheme->radio_selected) {
    box(FL_NO_BOX);
    align(FL_ALIGN_RIGHT);
}

void Custom_Radio_Button::set_radius(int ring, int dot) {
    ringRadius_ = ring;
    dotRadius_ = dot;
}

void Custom_Radio_Button::setdefaultcolor(Fl_Color colour) {
    defaultRing_ = colour;
    currentRing_ = colour;
}

void Custom_Radio_Button::set_outcolor(Fl_Color colour) { selectedRing_ = colour; }

void Custom_Radio_Button::reset_radio_stat(bool selected) {
    reset_radio_stat(defaultRing_, selected);
}

void Custom_Radio_Button::reset_radio_stat(Fl_Color unselected, bool selected) {
    selected_ = selected;
    // With selected false the given colour is shown but defaultRing_ stays, so the next leave or
    // release goes back to defaultRing_.
    showRing(selected ? selectedRing_ : unselected);
}

void Custom_Radio_Button::showRing(Fl_Color ring) {
    currentRing_ = ring;
    redraw();
}

void Custom_Radio_Button::draw() {
    Fl_Button::draw();
    // Filled after the base draw, so it covers whatever the base button drew inside the widget;
    // the ring and dot are then drawn over this fill.
    fl_rectf(x(), y(), w(), h(), color());
    // The ring's centre sits h/2 from the left edge: for x 0, h 20 and ring 8 the centre is
    // (10,10) and the arc fills the square from 2 to 18.
    const int cx = x() + h() / 2;
    const int cy = y() + h() / 2;
    fl_line_style(FL_SOLID, 2);
    fl_color(currentRing_);
    fl_arc(cx - ringRadius_, cy - ringRadius_, 2 * ringRadius_, 2 * ringRadius_, 0, 360);
    if (selected_) {
        fl_color(dot_);
        fl_pie(cx - dotRadius_, cy - dotRadius_, 2 * dotRadius_, 2 * dotRadius_, 0, 360);
    }
    fl_line_style(0);
}

int Custom_Radio_Button::handle(int event) {
    switch (event) {
    case FL_PUSH:
        do_callback();
        return 1;
    case FL_DRAG:
        // The push already acted: no second callback on the release.
        return 1;
    case FL_ENTER:
        showRing(selectedRing_);
        return 1;
    case FL_RELEASE:
    case FL_LEAVE:
        if (!selected_) showRing(defaultRing_);
        return 1;
    default:
        return Fl_Button::handle(event);
    }
}
