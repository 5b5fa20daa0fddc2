#pragma once
// The arrow buttons of the spinner: one callback on the push, the toolkit's
// repeat once the held pointer moves inside the button.

#include <FL/Fl_Repeat_Button.H>

class Custom_Repeat_Button : public Fl_Repeat_Button {
public:
    Custom_Repeat_Button(int x, int y, int w, int h, const char* label);
    ~Custom_Repeat_Button() override;

    using Fl_Repeat_Button::color;
    void color(Fl_Color colour);
    using Fl_Repeat_Button::selection_color;
    void selection_color(Fl_Color colour);
    using Fl_Repeat_Button::labelcolor;
    void labelcolor(Fl_Color colour);
    void selection_labelcolor(Fl_Color colour);
    int handle(int event) override;

private:
    Fl_Color normalColor_ = 0xFFFFFFFFu;
    Fl_Color hoverColor_ = 0xFFFFFFFFu;
    Fl_Color hoverLabel_ = 0xFFFFFFFFu;
    Fl_Color normalLabel_ = 0xFFFFFFFFu;
};
