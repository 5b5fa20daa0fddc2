#pragma once
// The password dialog: asks for a password or a key passphrase and keeps its
// own answer, so that a dialog opened while another waits changes nothing there.

#include <FL/Fl_Box.H>

#include <string>

#include "Custom_BorderButton.h"
#include "Custom_Window.h"
#include "Passwd_Input.h"

struct Passwd_Result {
    bool ok = false;
    std::string passwd;
};

class Passwd_Window : public Custom_Window {
public:
    Passwd_Window(int w, int h, int titlebar_h, int button_size, const char* title);
    // Overwrites the answer's text; the field overwrites its own.
    ~Passwd_Window() override;

    void setInputTips(const char* hint);
    const char* getInputTips() const;
    void enablecheck(bool required);
    bool enablecheck() const;
    // The typed text; "" while the field still shows its hint. The caller
    // wipes its copy (wipeString) after use.
    std::string getPasswd() const;
    void showError_info(const char* text);

    // The main window's loss of the X focus, which comes once the dialog is
    // shown, takes the focus from the entry; the dialog's gain of it gives
    // the focus back to the entry, not to the window itself.
    int handle(int event) override;

    static void CommitCallback(Fl_Widget* button, void* window);
    static void CancelCallback(Fl_Widget* widget, void* window);

    Fl_Box* markbox;
    Fl_Box* labelbox;
    Passwd_Input* passwdinput;
    Custom_BorderButton* commitbutton;
    Custom_BorderButton* cancelbutton;

private:
    friend Passwd_Result custom_password_window(const char* title, const char* hint, bool required);

    // Sets the answer, taking the text straight from the field, and hides the window.
    void answer(bool ok);

    Passwd_Result passwdout;
};

// Shows a password dialog and waits for it; OK answers {true, text}, anything
// else {false, ""}. hint, when given, replaces "请输入密码"; required refuses
// an empty entry. The answer holds the only copy of the text left: the caller
// wipes it (wipeString) after use.
Passwd_Result custom_password_window(const char* title, const char* hint, bool required);
