/*
 * Builds a confirmation dialog with a warning icon, a message box and a cancel and an OK button.
 * The owner fills the message with set_confirm_msg and installs the OK action with
 * setCommitCallback. A message that wraps past the box's height grows the box and the window
 * downward, and both buttons move down by the same amount. The cancel button starts wired to
 * CancelCallback, which closes and destroys the window.
 */
#include "Confirm_Window.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>

#include "DialogButtons.h"
#include "Themes.h"

Confirm_Window::Confirm_Window(int w, int h, int titlebar_h, int button_size, const char* title)
    : Custom_Window(w, h, titlebar_h, button_size, title) {
    const PlusTheme& theme = *CurrentTheme;
    // A long message grows the window; nothing else moves with it.
    resizable(nullptr);
    color(theme.window_bg);
    const WarningMessage warning = makeWarningMessage(70, 233, 20);
    iconbutton = warning.icon;
    msgbox = warning.message;
    cancelbutton = makeCancelButton(127, 128, nullptr);
    cancelbutton->copy_label("取消");
    cancelbutton->callback(CancelCallback, this);
    commitbutton = makeOkButton(225, 128, nullptr);
    commitbutton->copy_label("确定");
    // Closes the group, so widgets created after the constructor are not added to the dialog.
    end();
}

void Confirm_Window::set_confirm_msg(const char* message) {
    const std::string text(message);
    // As many lines as it takes: the whole row id must be readable.
    const std::string wrapped = wrapToBox(msgbox, text, std::max<int>(1, static_cast<int>(text.size())));
    msgbox->copy_label(wrapped.c_str());
    // Height needed is line count times fl_height(): a text with 3 newlines has 4 lines, and at a
    // 16 px line height needs 64 px; a 40 px box then grows by 24.
    const int needed = static_cast<int>(std::count(wrapped.begin(), wrapped.end(), '\n') + 1) * fl_height();
    // The window only ever grows; a shorter message leaves the earlier height in place.
    if (needed > msgbox->h()) growBy(needed - msgbox->h());
}

// Message box, both buttons and window all change by the same amount, so the gaps below the box
// stay as they were laid out.
void Confirm_Window::growBy(int extra) {
    msgbox->size(msgbox->w(), msgbox->h() + extra);
    for (Custom_BorderButton* button : {cancelbutton, commitbutton}) {
        button->position(button->x(), button->y() + extra);
    }
    size(w(), h() + extra);
}

void Confirm_Window::setCommitCallback(Fl_Callback* callback, void* data) {
    commitbutton->callback(callback, data);
}

void Confirm_Window::cancel_label(const char* text) { cancelbutton->copy_label(text); }

void Confirm_Window::commit_label(const char* text) { commitbutton->copy_label(text); }

void Confirm_Window::setConcelCallback(Fl_Callback* callback, void* data) {
    cancelbutton->callback(callback, data);
}

void Confirm_Window::CancelCallback(Fl_Widget*, void* window) {
    auto* self = static_cast<Confirm_Window*>(window);
    self->hide();
    // Fl::delete_widget defers the destruction until control is back in the event loop, so the
    // button whose callback is running is not freed under it.
    Fl::delete_widget(self);
}
