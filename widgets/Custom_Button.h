#pragma once
// The flat icon-and-colour button of title bars, toolbars, tabs, rows and
// toasts: it acts on the push, switches to its hover colour and icon under
// the pointer, and shows a pressed shade for half a second after a push.

#include <FL/Fl_Button.H>
#include <FL/Fl_RGB_Image.H>

#include <string>

// A colour no setter passes: "not given".
constexpr Fl_Color UNSET_COLOR = 0xFFFFFFFFu;

class Custom_Button : public Fl_Button {
public:
    Custom_Button(int x, int y, int w, int h, Fl_Color colour);
    ~Custom_Button() override;
    Custom_Button(const Custom_Button&) = delete;
    Custom_Button& operator=(const Custom_Button&) = delete;

    using Fl_Button::color;
    void color(Fl_Color colour);
    void setforeg_color(Fl_Color colour);
    // A size of 0 stands for the button's own width or height.
    void set_bgiconpath(std::string path, int w, int h);
    void set_foregiconpath(std::string path, int w, int h);
    void seticon();
    void setforeg_icon();
    int handle(int event) override;

    // Keeps the hover look when the pointer leaves (a selected page button).
    bool clicked = false;

private:
    struct Icon {
        Fl_RGB_Image* image = nullptr;
        int w = 0;
        int h = 0;
        std::string path;
    };
    void setIconPath(Icon& icon, std::string path, int w, int h);
    // Null for an empty path or a file that cannot be read.
    Fl_RGB_Image* loaded(Icon& icon);
    int handlePush();
    static void restoreColor(void* button);

    Icon normal_;
    Icon hover_;
    Fl_Color normalColor_;
    Fl_Color hoverColor_ = UNSET_COLOR;
};
