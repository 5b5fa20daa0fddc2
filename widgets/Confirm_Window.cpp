#include "Confirm_Window.h"

#include <FL/Fl.H>

#include "DialogButtons.h"
#include "Themes.h"

Confirm_Window::Confirm_Window(int w, int h, int titlebar_h, int button_size, const char* title)
    : Custom_Window(w, h, titlebar_h, button_size, title) {
    const PlusTheme& theme = *CurrentTheme;
    color(theme.window_bg);
    const WarningMessage warning = makeWarningMessage(70, 233, 20);
    iconbutton = warning.icon;
    msgbox = warning.message;
    cancelbutton = makeCancelButton(127, 128, nullptr);
    cancelbutton->copy_label("取消");
    cancelbutton->callback(CancelCallback, this);
    commitbutton = makeOkButton(225, 128, nullptr);
    commitbutton->copy_label("确定");
    end();
}

void Confirm_Window::set_confirm_msg(const char* message) { msgbox->copy_label(message); }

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
    Fl::delete_widget(self);
}
