#pragma once
// A flat check box: a push inverts the check state (the toolkit button's
// value) and runs no callback.

#include <FL/Fl_Button.H>

class Custom_Check_Button : public Fl_Button {
public:
    Custom_Check_Button(int x, int y, int w, int h, const char* label);

    int handle(int event) override;
    // The colours a button built now would have.
    void redrawtheme();

protected:
    void draw() override;

private:
    void drawTick(int boxY, int side);

    Fl_Color boxColor_;
    Fl_Color hoverColor_;
};
