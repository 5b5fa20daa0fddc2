#pragma once
// The bordered text button of dialogs, forms and the settings page; it acts
// on the push and keeps its hover colours until the pointer leaves.

#include <FL/Fl_Button.H>

class Custom_BorderButton : public Fl_Button {
public:
    Custom_BorderButton(int x, int y, int w, int h, Fl_Color background, Fl_Color border);

    using Fl_Button::color;
    void color(Fl_Color background);
    void bordercolor(Fl_Color border);
    void setforeg_color(Fl_Color background);
    using Fl_Button::labelcolor;
    void labelcolor(Fl_Color label);
    void setforelabel_color(Fl_Color label);
    int handle(int event) override;

protected:
    void draw() override;

private:
    void showColors(Fl_Color background, Fl_Color label);

    Fl_Color currentBackground_;
    Fl_Color currentLabel_ = FL_DARK1;
    Fl_Color border_;
    Fl_Color normalBackground_;
    Fl_Color hoverBackground_ = 0xFFFFFFFFu;
    Fl_Color normalLabel_ = FL_DARK1;
    Fl_Color hoverLabel_ = FL_DARK1;
};
