#pragma once
// A widget drawn into an image instead of onto the screen, so that no other
// window can cover it, and the colours of its pixels.

#include <FL/Enumerations.H>

#include <string>
#include <vector>

class Fl_Widget;

namespace testsupport {

class Rendered {
public:
    // Draws widget, with its children, the image's top left at its own top left.
    explicit Rendered(Fl_Widget* widget);
    int w() const { return w_; }
    int h() const { return h_; }
    // x, y relative to the widget.
    bool is(int x, int y, Fl_Color color) const;
    // True when every pixel of the rectangle has that colour.
    bool allOf(int x, int y, int w, int h, Fl_Color color) const;
    // The pixels of the rectangle, row by row, three bytes each.
    std::vector<unsigned char> area(int x, int y, int w, int h) const;
    // Keeps it as artefacts/<name>.png to be looked at.
    void save(const std::string& name) const;

private:
    int w_ = 0;
    int h_ = 0;
    std::vector<unsigned char> rgb_;
};

}  // namespace testsupport
