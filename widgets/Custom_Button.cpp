/*
 * A flat button with a normal and a hover colour and a normal and a hover PNG icon. Each icon is
 * read lazily from its path, scaled to its requested size and cached in its Icon record; the
 * button owns the cached images and frees them on destruction. A push shows the hover icon and a
 * shaded hover colour, runs the callback, and schedules restoreColor half a second later. Enter
 * and release switch to the hover look, and leave restores the normal look unless clicked is set.
 */
#include "Custom_Button.h"

#include "Themes.h"
#include "ToolkitAdditions.h"

#include <FL/Fl.H>
#include <FL/Fl_PNG_Image.H>

#include <utility>

namespace {
// Seconds between a push and restoreColor resetting the pressed shade.
constexpr double COLOR_RESTORE_DELAY = 0.5;
}

Custom_Button::Custom_Button(int x, int y, int w, int h, Fl_Color colour)
    : Fl_Button(x, y, w, h), normalColor_(colour) {
    Fl_Button::color(colour);
    // Tooltip colours are global to the toolkit, so building any button resets them to the current
    // theme.
    fl_set_tooltip_color(CurrentTheme->tooltip_bg);
    fl_set_tooltip_textcolor(CurrentTheme->tooltip_text);
}

Custom_Button::~Custom_Button() {
    // Drops a pending restore, so the timer never runs on a destroyed button.
    Fl::remove_timeout(restoreColor, this);
    // Detaches the shown image before the cached ones are deleted.
    image(nullptr);
    delete normal_.image;
    delete hover_.image;
}

void Custom_Button::color(Fl_Color colour) {
    normalColor_ = colour;
    Fl_Button::color(colour);
}

void Custom_Button::setforeg_color(Fl_Color colour) { hoverColor_ = colour; }

void Custom_Button::set_bgiconpath(std::string path, int w, int h) {
    setIconPath(normal_, std::move(path), w, h);
}

void Custom_Button::set_foregiconpath(std::string path, int w, int h) {
    setIconPath(hover_, std::move(path), w, h);
}

void Custom_Button::setIconPath(Icon& icon, std::string path, int w, int h) {
    if (w == 0) w = this->w();
    if (h == 0) h = this->h();
    // The same path and size keep the cached image. Otherwise the cache is dropped so the next
    // loaded() reads the file again, and it is detached first if it is the one shown.
    if (path == icon.path && w == icon.w && h == icon.h) return;
    icon.path = std::move(path);
    icon.w = w;
    icon.h = h;
    if (image() == icon.image) image(nullptr);
    delete icon.image;
    icon.image = nullptr;
}

Fl_RGB_Image* Custom_Button::loaded(Icon& icon) {
    if (icon.image == nullptr) {
        Fl_PNG_Image file(icon.path.c_str());
        // An unreadable file yields null and leaves the cache empty, so a later call tries again.
        if (file.w() <= 0 || file.h() <= 0 || file.d() == 0) return nullptr;
        // The scaled copy is kept; the file image is freed when it leaves scope.
        icon.image = static_cast<Fl_RGB_Image*>(file.copy(icon.w, icon.h));
    }
    return icon.image;
}

void Custom_Button::seticon() {
    if (normal_.path.empty()) return;
    image(loaded(normal_));
}

void Custom_Button::setforeg_icon() {
    if (hover_.path.empty()) return;
    image(loaded(hover_));
    // The hover colour is applied only together with a hover icon; without a hover path neither
    // changes.
    Fl_Button::color(hoverColor_);
}

int Custom_Button::handlePush() {
    // An inactive button swallows the push: no look change, no callback.
    if (!active()) return 1;
    setforeg_icon();
    if (hoverColor_ != UNSET_COLOR) {
        const bool dark = CurrentTheme == &darkPlusTheme;
        // The pressed shade is the hover colour lightened on the dark theme and darkened on any
        // other theme.
        Fl_Button::color(dark ? fl_lighter(hoverColor_) : fl_darker(hoverColor_));
    }
    redraw();
    Fl_Widget_Tracker self(this);
    do_callback();
    // The callback may have destroyed the button (and its window).
    if (self.exists()) Fl::add_timeout(COLOR_RESTORE_DELAY, restoreColor, this);
    return 1;
}

void Custom_Button::restoreColor(void* button) {
    auto* self = static_cast<Custom_Button*>(button);
    // A selected button keeps its hover look, as it does when the pointer leaves.
    const bool keepsHover = self->clicked && self->hoverColor_ != UNSET_COLOR;
    // Only the colour is restored; the icon stays as the push left it.
    self->Fl_Button::color(keepsHover ? self->hoverColor_ : self->normalColor_);
}

int Custom_Button::handle(int event) {
    switch (event) {
    case FL_PUSH:
        return handlePush();
    case FL_DRAG:
        // The push already acted: no pressed state, no second callback.
        return 1;
    case FL_ENTER:
    case FL_RELEASE:
        if (!active()) return 1;
        // The hover colour is applied only when it was set and differs from the normal one.
        if (hoverColor_ != UNSET_COLOR && hoverColor_ != normalColor_) {
            Fl_Button::color(hoverColor_);
        }
        setforeg_icon();
        redraw();
        return Fl_Button::handle(event);
    case FL_LEAVE:
        if (clicked) return 1;
        Fl_Button::color(normalColor_);
        // The normal icon comes back only if it was ever loaded.
        if (normal_.image != nullptr) image(normal_.image);
        redraw();
        return 1;
    default:
        return Fl_Button::handle(event);
    }
}
