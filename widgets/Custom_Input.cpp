#include "Custom_Input.h"

#include "Themes.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstring>

Custom_Input::Custom_Input(int x, int y, int w, int h, const char* hint, const char* label)
    : Fl_Input(x, y, w, h, label), hint_(hint) {
    if (hint_ != nullptr) value(hint_);
}

void Custom_Input::settips(const char* hint) {
    hint_ = hint;
    value(hint_);
    redraw();
}

bool Custom_Input::showsHint() const {
    return hint_ != nullptr && std::strcmp(value(), hint_) == 0;
}

void Custom_Input::add_errortips(int x, int y, int w, int h, const char*) {
    errorTip_ = new Fl_Box(x, y, w, h);
    errorTip_->labelcolor(CurrentTheme->error_color);
    errorTip_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    errorTip_->labelfont(FL_HELVETICA_BOLD);
    errorTip_->labelsize(10);
    errorTip_->hide();
}

void Custom_Input::show_errortips(const char* text) {
    if (errorTip_ == nullptr) return;
    color(CurrentTheme->error_color);
    errorTip_->label(text);
    errorTip_->show();
    redraw();
}

void Custom_Input::hide_errortips() {
    color(CurrentTheme->input_bg);
    if (errorTip_ != nullptr) errorTip_->hide();
    redraw();
}

void Custom_Input::resize_errortips(int x, int y, int w, int h) {
    if (errorTip_ != nullptr) errorTip_->resize(x, y, w, h);
}

void Custom_Input::redrawtheme() {
    color(CurrentTheme->input_bg);
    if (errorTip_ != nullptr) errorTip_->color(CurrentTheme->error_color);
    redraw();
}

void Custom_Input::hide() {
    if (errorTip_ != nullptr) errorTip_->hide();
    Fl_Input::hide();
}

int Custom_Input::handle(int event) {
    switch (event) {
    case FL_FOCUS:
        focused_ = true;
        if (showsHint()) value("");
        redraw();
        Fl::flush();
        return 1;
    case FL_UNFOCUS:
        focused_ = false;
        redraw();
        // A text changed and then left must still reach its owner (the
        // spinner takes typed values this way).
        if (when() & FL_WHEN_RELEASE) maybe_do_callback();
        return 1;
    case FL_KEYBOARD:
        // Focused without a click (a dialog's first field), it still shows
        // its hint: what is typed replaces it.
        if (showsHint() && editsText()) value("");
        return Fl_Input::handle(event);
    default:
        return Fl_Input::handle(event);
    }
}

bool Custom_Input::focused() const {
    // A dialog may give the focus without the focus event.
    return focused_ || Fl::focus() == this;
}

bool Custom_Input::editsText() {
    const int key = Fl::event_key();
    if (key == FL_BackSpace || key == FL_Delete) return true;
    return Fl::event_length() > 0 && static_cast<unsigned char>(Fl::event_text()[0]) >= 0x20 &&
           Fl::event_text()[0] != 0x7f;
}

void Custom_Input::draw() {
    textcolor(showsHint() ? CurrentTheme->input_hint : CurrentTheme->text_color);
    cursor_color(CurrentTheme->text_color);
    labelfont(FL_HELVETICA_BOLD);
    labelsize(12);
    Fl_Input::draw();
    // Read at each draw, so that a theme switch reaches it.
    fl_rect(x(), y(), w(), h(), focused() ? CurrentTheme->input_focus : CurrentTheme->input_bg);
}
