#pragma once
// A text link: its label lights up under the pointer and a push opens its
// URI and runs its callback.

#include <FL/Fl_Box.H>

class Custom_Link_Box : public Fl_Box {
public:
    Custom_Link_Box(int x, int y, int w, int h, const char* label);

    void set_bglabelcolor(Fl_Color colour);
    // Kept by reference: the caller keeps the text valid.
    void value(const char* uri);
    int handle(int event) override;

private:
    void showLabel(Fl_Color colour, bool copy);

    Fl_Color hoverLabel_;
    Fl_Color normalLabel_;
    const char* text_;
    const char* uri_ = nullptr;
};
