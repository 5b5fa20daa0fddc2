/*
 * Builds a spinner from an input and two repeat buttons stacked to its right. value_ holds the
 * number, and update writes it into the input through format_. All three parts share one callback,
 * which changes value_ and then runs the spinner's own callback. Typed text is read back only when
 * the input fires on Enter or release.
 */
#include "Custom_Spinner.h"

#include "Themes.h"

#include <FL/Fl.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void styleArrow(Custom_Repeat_Button& button) {
    button.box(FL_FLAT_BOX);
    button.color(CurrentTheme->spinner_bg);
    button.selection_color(CurrentTheme->spinner_button_hover);
    button.labelcolor(CurrentTheme->spinner_button_label);
    button.selection_labelcolor(CurrentTheme->spinner_button_hover_label);
}

// The number of decimals a step needs, as "%.12f" prints it.
int decimalsOf(double step) {
    char text[64];
    std::snprintf(text, sizeof text, "%.12f", step);
    // 0.25 prints as "0.250000000000": the trailing zeros are dropped back to the 5, and the digit
    // count stops at the point with 2. Step 1 gives "1.000000000000", which stops on the point
    // with 0.
    const char* end = text + std::strlen(text) - 1;
    while (end > text && *end == '0') --end;
    int decimals = 0;
    while (end > text && *end >= '0' && *end <= '9') {
        --end;
        ++decimals;
    }
    return decimals;
}
}  // namespace

// The members are built after the group, while it is the current group, so they become its
// children, and end() then closes it. With w 100 and h 30 the input is 83 wide, and each arrow is
// 17 wide and 15 high at x+83.
Custom_Spinner::Custom_Spinner(int x, int y, int w, int h, const char* label)
    : Fl_Group(x, y, w, h, label),
      input_(x, y, w - h / 2 - 2, h, nullptr, nullptr),
      up_button_(x + w - h / 2 - 2, y, h / 2 + 2, h / 2, "@-42<"),
      down_button_(x + w - h / 2 - 2, y + h - h / 2, h / 2 + 2, h / 2, "@-42>") {
    end();
    align(FL_ALIGN_LEFT);
    input_.cursor_color(CurrentTheme->spinner_cursor);
    input_.value("1");
    input_.type(FL_INT_INPUT);
    input_.when(FL_WHEN_ENTER_KEY | FL_WHEN_RELEASE);
    input_.box(FL_FLAT_BOX);
    input_.color(CurrentTheme->spinner_bg);
    styleArrow(up_button_);
    styleArrow(down_button_);
    input_.callback(partCallback, this);
    up_button_.callback(partCallback, this);
    down_button_.callback(partCallback, this);
}

void Custom_Spinner::redrawtheme() {
    input_.cursor_color(CurrentTheme->spinner_cursor);
    styleArrow(up_button_);
    styleArrow(down_button_);
    redraw();
}

void Custom_Spinner::partCallback(Fl_Widget* w, void* spinner) {
    sb_cb(w, static_cast<Custom_Spinner*>(spinner));
}

void Custom_Spinner::sb_cb(Fl_Widget* w, Custom_Spinner* s) {
    if (w == &s->input_) {
        s->takeTypedValue();
    } else if (w == &s->up_button_) {
        const double v = s->value_ + s->step_;
        // The arrows wrap rather than stop: with 1..100 and step 1, up from 100 gives 101, which
        // becomes 1; down from 1 gives 0, which becomes 100.
        s->value_ = v > s->maximum_ ? s->minimum_ : v;
        s->update();
    } else if (w == &s->down_button_) {
        const double v = s->value_ - s->step_;
        s->value_ = v < s->minimum_ ? s->maximum_ : v;
        s->update();
    }
    s->set_changed();
    s->do_callback();
}

// Text that is not a number reads as 0; out-of-range values are clamped.
void Custom_Spinner::takeTypedValue() {
    const double v = std::atof(input_.value());
    if (v < minimum_) {
        value_ = minimum_;
        update();
    } else if (v > maximum_) {
        value_ = maximum_;
        update();
    } else {
        // An in-range value is stored without rewriting the input, so the text stays as typed.
        value_ = v;
    }
}

void Custom_Spinner::update() {
    char text[255];
    // A "%.*" format takes its precision as an argument, which comes from the step: step 0.25 and
    // value 1.5 print "1.50".
    if (std::strncmp(format_, "%.*", 3) == 0) {
        std::snprintf(text, sizeof text, format_, decimalsOf(step_), value_);
    } else {
        std::snprintf(text, sizeof text, format_, value_);
    }
    input_.value(text);
}

void Custom_Spinner::value(double v) {
    value_ = v;
    update();
}

void Custom_Spinner::range(double a, double b) {
    minimum_ = a;
    maximum_ = b;
}

void Custom_Spinner::step(double s) {
    step_ = s;
    // A fractional step such as 0.5 lets the input take a decimal point; a whole step such as 2
    // keeps it to integers.
    input_.type(s != static_cast<int>(s) ? FL_FLOAT_INPUT : FL_INT_INPUT);
    update();
}

void Custom_Spinner::format(const char* f) {
    format_ = f;
    update();
}

void Custom_Spinner::type(uchar t) {
    format(t == FL_FLOAT_INPUT ? "%.*f" : "%.0f");
    input_.type(t);
}

int Custom_Spinner::handle(int event) {
    switch (event) {
    case FL_KEYBOARD:
    case FL_SHORTCUT:
        // Up and Down run the arrows' callbacks, so the keys wrap at the bounds just as the arrows
        // do.
        if (Fl::event_key() == FL_Up) {
            up_button_.do_callback();
            return 1;
        }
        if (Fl::event_key() == FL_Down) {
            down_button_.do_callback();
            return 1;
        }
        return 0;
    case FL_FOCUS:
        return input_.take_focus();
    default:
        return Fl_Group::handle(event);
    }
}

void Custom_Spinner::resize(int x, int y, int w, int h) {
    Fl_Group::resize(x, y, w, h);
    input_.resize(x, y, w - h / 2 - 2, h);
    up_button_.resize(x + w - h / 2 - 2, y, h / 2 + 2, h / 2);
    down_button_.resize(x + w - h / 2 - 2, y + h - h / 2, h / 2 + 2, h / 2);
}
