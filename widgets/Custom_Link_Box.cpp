/*
 * A label box that works as a link. Its label colour switches to the hover colour on enter and
 * release and back to the normal colour on leave. A push opens the URI set with value, if there is
 * one, and then runs the callback.
 */
#include "Custom_Link_Box.h"

#include "Themes.h"

#include <FL/Fl.H>
#include <FL/filename.H>

// The normal colour is taken from the box's default label colour at construction.
Custom_Link_Box::Custom_Link_Box(int x, int y, int w, int h, const char* label)
    : Fl_Box(x, y, w, h, label),
      hoverLabel_(CurrentTheme->link_hover),
      normalLabel_(labelcolor()),
      text_(label) {}

void Custom_Link_Box::set_bglabelcolor(Fl_Color colour) {
    normalLabel_ = colour;
    labelcolor(colour);
}

void Custom_Link_Box::value(const char* uri) { uri_ = uri; }

// With copy set, the box gets its own copy of text_; otherwise the label points back at text_.
void Custom_Link_Box::showLabel(Fl_Color colour, bool copy) {
    if (copy) {
        copy_label(text_);
    } else {
        label(text_);
    }
    labelcolor(colour);
    redraw();
}

int Custom_Link_Box::handle(int event) {
    switch (event) {
    case FL_PUSH:
        redraw();
        if (uri_ != nullptr) {
            char message[2048];
            fl_open_uri(uri_, message, sizeof message);
        }
        // The callback runs whether or not a URI is set or could be opened.
        do_callback();
        return 1;
    case FL_ENTER:
        showLabel(hoverLabel_, true);
        Fl::flush();
        return 1;
    case FL_LEAVE:
        showLabel(normalLabel_, false);
        return 1;
    case FL_RELEASE:
        showLabel(hoverLabel_, false);
        return Fl_Box::handle(event);
    default:
        return Fl_Box::handle(event);
    }
}
