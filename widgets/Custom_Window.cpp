/*
 * Builds a borderless window whose title group holds a close button and the title text, then
 * leaves the window open for the caller's widgets. Optional minimize and icon buttons are added
 * later to the window itself. A left push records the pointer's screen position, and each drag
 * moves the window by the change since the last one. Every close path hides the window and has the
 * toolkit delete it later.
 */
#include "Custom_Window.h"

#include "Themes.h"
#include "ToolkitAdditions.h"

#include <FL/Fl.H>
#include <FL/Fl_PNG_Image.H>

#include <utility>

namespace {
constexpr const char* WINDOW_ICON_PATH = "./images/LOGO.png";
constexpr int TITLE_X = 36;
constexpr int CLOSE_ICON_SIZE = 10;
constexpr int MINI_ICON_SIZE = 12;
}  // namespace

Custom_Window::Custom_Window(int w, int h, int titlebar_h, int button_size, const char* title)
    : Fl_Window(w, h, title), buttonSize_(button_size), titlebarHeight_(titlebar_h) {
    clear_border();
    color(CurrentTheme->page_bg);
    // Created while the window is the current group, so the title group becomes a child of the
    // window.
    titleGroup_ = new Custom_Group(0, 0, w, titlebar_h - 2, nullptr);
    titleGroup_->box(FL_FLAT_BOX);
    titleGroup_->color(CurrentTheme->window_bg);
    titleGroup_->set_bordercolor(CurrentTheme->titlebar_border);
    // With a 40-high title bar and 20-pixel buttons, the close button sits at x w-40 and y 10.
    closeButton_ = titleButton(w - titlebar_h, button_size);
    closeButton_->set_bgiconpath(close_iconpath, CLOSE_ICON_SIZE, CLOSE_ICON_SIZE);
    closeButton_->seticon();
    closeButton_->setforeg_color(CurrentTheme->close_hover);
    closeButton_->callback(closeButtonCallback, this);
    titleBox_ = new Fl_Box(TITLE_X, 0, w - 2 * titlebar_h, titlebar_h);
    titleBox_->box(FL_NO_BOX);
    titleBox_->copy_label(title);
    titleBox_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    titleBox_->labelfont(FL_HELVETICA_BOLD);
    titleBox_->labelsize(13);
    titleBox_->labelcolor(CurrentTheme->text_color);
    titleGroup_->end();
    callback(windowCloseCallback, this);
    setWindowIcon();
    // Leaves the window as the current group, so widgets the caller builds next land in the window
    // and not in the title bar.
    begin();
}

Custom_Button* Custom_Window::titleButton(int x, int size) {
    auto* button = new Custom_Button(x, (titlebarHeight_ - buttonSize_) / 2, size, size,
                                     CurrentTheme->window_bg);
    button->box(FL_FLAT_BOX);
    button->clear_visible_focus();
    return button;
}

void Custom_Window::setWindowIcon() {
    Fl_PNG_Image logo(WINDOW_ICON_PATH);
    // The icon is set only when the image has a nonzero size, so a failed load changes nothing.
    if (logo.w() > 0 && logo.h() > 0) icon(&logo);
}

void Custom_Window::setMiniButton() {
    // With a 40-high title bar and 20-pixel buttons, x is w-30-40 = w-70, so the button ends 10
    // before the close button at w-40.
    const int x = w() - (3 * (titlebarHeight_ - buttonSize_)) / 2 - 2 * buttonSize_;
    miniButton_ = titleButton(x, buttonSize_);
    miniButton_->set_bgiconpath(mini_iconpath, MINI_ICON_SIZE, MINI_ICON_SIZE);
    miniButton_->seticon();
    miniButton_->setforeg_color(CurrentTheme->minimize_hover);
    miniButton_->callback(minimizeButtonCallback, this);
    // Added to the window after the title group, so it is drawn over the title bar.
    add(miniButton_);
}

void Custom_Window::setIcon(std::string path) {
    iconButton_ = titleButton(titlebarHeight_ - buttonSize_, buttonSize_);
    iconButton_->set_bgiconpath(std::move(path), buttonSize_, buttonSize_);
    iconButton_->seticon();
    add(iconButton_);
    setWindowIcon();
}

void Custom_Window::setCloseCallback(Fl_Callback* cb, void* data) { closeButton_->callback(cb, data); }

void Custom_Window::UpdateTitle(const char* text) {
    // The task bar shows the window's own name.
    label(text);
    titleBox_->label(text);
    titleBox_->redraw_label();
}

void Custom_Window::redrawtheme() {
    if (iconButton_ != nullptr) iconButton_->color(CurrentTheme->window_bg);
    titleGroup_->color(CurrentTheme->window_bg);
    titleGroup_->set_bordercolor(CurrentTheme->titlebar_border);
    closeButton_->color(CurrentTheme->window_bg);
    closeButton_->setforeg_color(CurrentTheme->close_hover);
    closeButton_->set_bgiconpath(close_iconpath, CLOSE_ICON_SIZE, CLOSE_ICON_SIZE);
    closeButton_->seticon();
    titleBox_->labelcolor(CurrentTheme->text_color);
    color(CurrentTheme->page_bg);
    if (miniButton_ != nullptr) {
        miniButton_->color(CurrentTheme->window_bg);
        miniButton_->setforeg_color(CurrentTheme->minimize_hover);
        miniButton_->set_bgiconpath(mini_iconpath, MINI_ICON_SIZE, MINI_ICON_SIZE);
        miniButton_->seticon();
    }
}

void Custom_Window::show() {
    // shown() is read before showing, so the task-bar call runs only on the first show.
    const bool created = shown();
    Fl_Window::show();
    if (!created) fl_keep_taskbar_entry(this);
}

// Shared by all windows: only one drag happens at a time.
static int last_x = 0;
static int last_y = 0;

int Custom_Window::handlePush() {
    // Only a left-button push drags; any other one also ends a drag that
    // a child took the release of.
    dragging = Fl::event_button() == FL_LEFT_MOUSE;
    if (dragging) {
        last_x = Fl::event_x_root();
        last_y = Fl::event_y_root();
    }
    Fl::focus(nullptr);
    return Fl_Window::handle(FL_PUSH);
}

int Custom_Window::handle(int event) {
    switch (event) {
    case FL_FOCUS:
        // Keeps the focus off the inputs, so that they keep their hints.
        return 1;
    case FL_PUSH:
        return handlePush();
    case FL_DRAG:
        if (!dragging) return Fl_Window::handle(event);
        // Screen coordinates are used because the window moves under the pointer. A pointer going
        // from 100 to 105 moves the window 5 right, and 105 becomes the new reference.
        position(x() + Fl::event_x_root() - last_x, y() + Fl::event_y_root() - last_y);
        last_x = Fl::event_x_root();
        last_y = Fl::event_y_root();
        return 1;
    case FL_RELEASE:
        if (!dragging || Fl::event_button() != FL_LEFT_MOUSE) return Fl_Window::handle(event);
        dragging = false;
        return 1;
    default:
        return Fl_Window::handle(event);
    }
}

void Custom_Window::closeButtonCallback(Fl_Widget*, void* window) {
    auto* self = static_cast<Custom_Window*>(window);
    self->hide();
    // Fl::delete_widget defers the deletion until control returns to the event loop, so the window
    // is not destroyed inside its own callback.
    Fl::delete_widget(self);
}

void Custom_Window::windowCloseCallback(Fl_Widget*, void* window) {
    // Goes through the close button's callback, so a callback set by setCloseCallback also takes
    // over these closes.
    static_cast<Custom_Window*>(window)->closeButton_->do_callback();
}

void Custom_Window::minimizeButtonCallback(Fl_Widget*, void* window) {
    static_cast<Custom_Window*>(window)->iconize();
}
