#pragma once
// The question dialog: a message with up to three answer buttons, packed to
// the right; it keeps its own answer, the index of the button pressed.

#include <FL/Fl_Box.H>

#include "Custom_BorderButton.h"
#include "Custom_Button.h"
#include "Custom_Window.h"

// What a question closed without an answer button returns: no caller takes
// it for the affirmative 0.
constexpr int CHOICE_CLOSED = -1;

class Custom_Choice : public Custom_Window {
public:
    Custom_Choice(int w, int h, int titlebar_h, int button_size, const char* title);

    void set_confirm_msg(const char* message);
    // which is 0, 1 or 2; the text is kept by reference.
    void setbuttonlabel(int which, const char* text);
    void buttonhide(int which);
    void buttonshow(int which);
    void updateposition();
    void truncateText(const char* message);
    void setretvalue(Custom_BorderButton* pressed);
    void resetstat();
    int answer() const { return ret_val; }

    static void ButtonCallabck(Fl_Widget* button, void* window);
    static void CloseCallabck(Fl_Widget* widget, void* window);

    Custom_BorderButton* button0;
    Custom_BorderButton* button1;
    Custom_BorderButton* button2;
    Custom_Button* iconbutton;
    Fl_Box* msgbox;

private:
    Custom_BorderButton* button(int which) const;

    int ret_val = CHOICE_CLOSED;
};

// Shows a question and waits for it: 0, 1 or 2 for the button pressed,
// CHOICE_CLOSED when it was closed otherwise. A null text hides its button.
int custom_fl_choice(const char* title, const char* message, const char* b0, const char* b1,
                     const char* b2);
