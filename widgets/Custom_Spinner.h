#pragma once
// A numeric field with up and down arrows that behaves as the toolkit's
// spinner: the arrows wrap at the bounds, typed values are clamped.

#include "Custom_Input.h"
#include "Custom_Repeat_Button.h"

#include <FL/Fl_Group.H>

class Custom_Spinner : public Fl_Group {
public:
    Custom_Spinner(int x, int y, int w, int h, const char* label);

    double value() const { return value_; }
    // Stored as given, without a range check.
    void value(double v);
    double minimum() const { return minimum_; }
    double mininum() const { return minimum_; }
    void minimum(double m) { minimum_ = m; }
    double maximum() const { return maximum_; }
    double maxinum() const { return maximum_; }
    void maximum(double m) { maximum_ = m; }
    void range(double a, double b);
    double step() const { return step_; }
    void step(double s);
    const char* format() const { return format_; }
    // Kept by reference: callers pass literals.
    void format(const char* f);
    uchar type() const { return input_.type(); }
    void type(uchar t);
    Fl_Color textcolor() const { return input_.textcolor(); }
    void textcolor(Fl_Color c) { input_.textcolor(c); }
    Fl_Font textfont() const { return input_.textfont(); }
    void textfont(Fl_Font f) { input_.textfont(f); }
    Fl_Fontsize textsize() const { return input_.textsize(); }
    void textsize(Fl_Fontsize s) { input_.textsize(s); }
    // The arrows' colours and the cursor a spinner built now would have.
    void redrawtheme();
    using Fl_Group::color;
    void color(Fl_Color c) { input_.color(c); }
    Fl_Color selection_color() const { return input_.selection_color(); }
    void selection_color(Fl_Color c) { input_.selection_color(c); }

    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;

    static void sb_cb(Fl_Widget* w, Custom_Spinner* s);

private:
    static void partCallback(Fl_Widget* w, void* spinner);
    void update();
    void takeTypedValue();

    double value_ = 1;
    double minimum_ = 1;
    double maximum_ = 100;
    double step_ = 1;
    const char* format_ = "%g";
    Custom_Input input_;
    Custom_Repeat_Button up_button_;
    Custom_Repeat_Button down_button_;
};
