/*
 * Rendered draws a widget once into an offscreen image surface and keeps a packed RGB copy, three
 * bytes per pixel, row after row. The is, allOf and area queries read that copy by widget-relative
 * coordinates, and save writes it out as a PNG artefact.
 */
#include "Offscreen.h"

#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Widget.H>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "Screenshots.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace testsupport {

Rendered::Rendered(Fl_Widget* widget) : w_(widget->w()), h_(widget->h()) {
    Fl_Surface_Device* previous = Fl_Surface_Device::surface();
    Fl_Image_Surface surface(w_, h_);
    surface.set_current();
    surface.draw(widget);
    std::unique_ptr<Fl_RGB_Image> image(surface.image());
    // The previous surface is made current again before any throw, so later drawing goes where it
    // went before.
    previous->set_current();
    // The copy below needs a depth-3 image exactly w by h; anything else is refused.
    if (!image || image->d() != 3 || image->w() != w_ || image->h() != h_) {
        throw std::runtime_error("the widget could not be drawn into an image");
    }
    const auto* data = reinterpret_cast<const unsigned char*>(image->data()[0]);
    rgb_.assign(data, data + static_cast<size_t>(w_) * h_ * 3);
}

bool Rendered::is(int x, int y, Fl_Color color) const {
    uchar r, g, b;
    Fl::get_color(color, r, g, b);
    // For a render 100 pixels wide, (2, 1) starts at byte (1 * 100 + 2) * 3 = 306; an index past
    // the buffer makes rgb_.at throw.
    const size_t at = (static_cast<size_t>(y) * w_ + x) * 3;
    return rgb_.at(at) == r && rgb_.at(at + 1) == g && rgb_.at(at + 2) == b;
}

bool Rendered::allOf(int x, int y, int w, int h, Fl_Color color) const {
    for (int row = y; row < y + h; ++row) {
        for (int column = x; column < x + w; ++column) {
            if (!is(column, row, color)) return false;
        }
    }
    return true;
}

std::vector<unsigned char> Rendered::area(int x, int y, int w, int h) const {
    std::vector<unsigned char> pixels;
    for (int row = y; row < y + h; ++row) {
        const size_t at = (static_cast<size_t>(row) * w_ + x) * 3;
        pixels.insert(pixels.end(), rgb_.begin() + at, rgb_.begin() + at + static_cast<size_t>(w) * 3);
    }
    return pixels;
}

void Rendered::save(const std::string& name) const {
    const std::string ppm = artefactPath(name, "ppm");
    FILE* file = std::fopen(ppm.c_str(), "wb");
    if (file == nullptr) return;
    std::fprintf(file, "P6\n%d %d\n255\n", w_, h_);
    std::fwrite(rgb_.data(), 1, rgb_.size(), file);
    std::fclose(file);
    // The binary PPM is turned into the PNG by convert, and the PPM is removed only when that
    // succeeds.
    shell("convert " + shellQuote(ppm) + " " + shellQuote(artefactPath(name, "png")) + " && rm -f " + shellQuote(ppm));
}

}  // namespace testsupport
