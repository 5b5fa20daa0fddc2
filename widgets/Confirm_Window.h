#pragma once
// The delete confirmation: shown by its owner, it returns at once; its OK
// button runs the owner's callback, which closes the window.

#include <FL/Fl_Box.H>

#include "Custom_BorderButton.h"
#include "Custom_Button.h"
#include "Custom_Window.h"

class Confirm_Window : public Custom_Window {
public:
    Confirm_Window(int w, int h, int titlebar_h, int button_size, const char* title);

    // Wrapped to the message box; a message of more lines grows the window.
    void set_confirm_msg(const char* message);
    void setCommitCallback(Fl_Callback* callback, void* data);
    void cancel_label(const char* text);
    void commit_label(const char* text);
    void setConcelCallback(Fl_Callback* callback, void* data);

    // Hides the window and destroys it once the push has been handled.
    static void CancelCallback(Fl_Widget* button, void* window);

    Custom_BorderButton* commitbutton;
    Custom_BorderButton* cancelbutton;
    Custom_Button* iconbutton;
    Fl_Box* msgbox;

private:
    void growBy(int extra);
};
