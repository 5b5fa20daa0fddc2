#pragma once
// A group with a 1-px line along its bottom edge (title bars, headers, rows).

#include <FL/Fl_Group.H>

class Custom_Group : public Fl_Group {
public:
    Custom_Group(int x, int y, int w, int h, const char* label);

    void set_bordercolor(Fl_Color colour);

protected:
    void draw() override;

private:
    Fl_Color border_;
};
