#pragma once
// A ring-and-dot radio button; its owner selects it (reset_radio_stat), a
// push only runs the callback.

#include <FL/Fl_Button.H>

class Custom_Radio_Button : public Fl_Button {
public:
    Custom_Radio_Button(int x, int y, int w, int h, const char* label);

    void set_radius(int ring, int dot);
    void setdefaultcolor(Fl_Color colour);
    void set_outcolor(Fl_Color colour);
    void reset_radio_stat(bool selected);
    void reset_radio_stat(Fl_Color unselected, bool selected);
    int handle(int event) override;

protected:
    void draw() override;

private:
    void showRing(Fl_Color ring);

    Fl_Color defaultRing_;
    Fl_Color currentRing_;
    Fl_Color selectedRing_;
    Fl_Color dot_;
    bool selected_ = false;
    int dotRadius_ = 3;
    int ringRadius_ = 8;
};
