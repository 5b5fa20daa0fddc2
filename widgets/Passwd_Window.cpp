#include "Passwd_Window.h"

#include <FL/Fl.H>

#include <memory>

#include "DialogButtons.h"
#include "DialogPlacement.h"
#include "SecretWipe.h"
#include "Themes.h"
#include "ToolkitAdditions.h"

Passwd_Window::Passwd_Window(int w, int h, int titlebar_h, int button_size, const char* title)
    : Custom_Window(w, h, titlebar_h, button_size, title) {
    const PlusTheme& theme = *CurrentTheme;
    color(theme.window_bg);
    markbox = new Fl_Box(24, 81, 8, 6, "*");
    markbox->labelcolor(theme.required_mark);
    markbox->labelfont(FL_HELVETICA_BOLD);
    markbox->labelsize(13);
    labelbox = new Fl_Box(36, 76, 88, 18, "密码或秘钥口令");
    labelbox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    labelbox->labelcolor(theme.text_color);
    labelbox->labelfont(FL_HELVETICA_BOLD);
    labelbox->labelsize(12);
    passwdinput = new Passwd_Input(144, 70, 320, 28, "请输入密码", nullptr);
    passwdinput->color(theme.input_bg);
    passwdinput->box(FL_FLAT_BOX);
    passwdinput->add_errortips(144, 98, 320, 28, nullptr);
    // Enter in the entry confirms as OK does, also on an untouched entry.
    passwdinput->when(FL_WHEN_ENTER_KEY_ALWAYS);
    passwdinput->callback(CommitCallback, this);
    cancelbutton = makeCancelButton(177, 140, "取消");
    cancelbutton->callback(CancelCallback, this);
    commitbutton = makeOkButton(255, 140, "确定");
    commitbutton->labelcolor(theme.ok_button_hover_label);
    commitbutton->callback(CommitCallback, this);
    end();
    // Neither the title-bar close button nor Escape may leave an answer behind.
    setCloseCallback(CancelCallback, this);
    callback(CancelCallback, this);
    // What the user types at once goes into the entry, never to a button
    // that a space would press; the hint stays until the first key.
    Fl::focus(passwdinput);
}

Passwd_Window::~Passwd_Window() { wipeString(passwdout.passwd); }

void Passwd_Window::setInputTips(const char* hint) { passwdinput->settips(hint); }

const char* Passwd_Window::getInputTips() const { return passwdinput->gethint(); }

void Passwd_Window::enablecheck(bool required) { passwdinput->enablecheck(required); }

bool Passwd_Window::enablecheck() const { return passwdinput->enablecheck(); }

std::string Passwd_Window::getPasswd() const {
    return passwdinput->showsHint() ? "" : passwdinput->value();
}

void Passwd_Window::showError_info(const char* text) {
    passwdinput->show_errortips(text);
    passwdinput->redraw();
}

int Passwd_Window::handle(int event) {
    if (event != FL_FOCUS) return Custom_Window::handle(event);
    // Focused without its focus event, the entry keeps its hint until the first key.
    Fl::focus(passwdinput);
    return 1;
}

void Passwd_Window::answer(bool ok) {
    wipeString(passwdout.passwd);
    passwdout.ok = ok;
    if (ok && !passwdinput->showsHint()) passwdout.passwd.assign(passwdinput->value(), passwdinput->size());
    hide();
}

void Passwd_Window::CommitCallback(Fl_Widget*, void* window) {
    auto* self = static_cast<Passwd_Window*>(window);
    const bool empty = self->passwdinput->showsHint() || self->passwdinput->size() == 0;
    if (self->enablecheck() && empty) {
        self->showError_info("密码不能为空");
        return;
    }
    self->answer(true);
}

void Passwd_Window::CancelCallback(Fl_Widget*, void* window) {
    static_cast<Passwd_Window*>(window)->answer(false);
}

Passwd_Result custom_password_window(const char* title, const char* hint, bool required) {
    std::unique_ptr<Passwd_Window> window(new Passwd_Window(500, 200, 40, 20, title));
    placeNearPointer(window.get());
    window->enablecheck(required);
    if (hint != nullptr) window->setInputTips(hint);
    window->show();
    // Typed keys reach the entry only while they reach this window.
    fl_activate_when_managed(window.get());
    while (window->shown()) Fl::wait();
    Passwd_Result answer = window->passwdout;
    // The window overwrites its own answer and the field as it goes.
    window.reset();
    return answer;
}
