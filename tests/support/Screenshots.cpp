#include "Screenshots.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdio>

#include "GuiEvents.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace testsupport {

std::string shootWindow(Fl_Window* window, const std::string& name) {
    // What the toolkit drew after the last interaction, not a fresh full
    // redraw: a fault of incremental drawing must show.
    window->wait_for_expose();
    Fl::flush();
    // The server has drawn all of it before the screenshot asks for the pixels.
    XSync(fl_display, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(fl_xid(window)));
    const std::string path = artefactPath(name, "png");
    shell("import -window " + std::string(id) + " " + shellQuote(path));
    return path;
}

std::string pixelAt(const std::string& png, int x, int y) {
    // Channel by channel, whatever colour type ImageMagick picks for the file.
    std::string format;
    for (const char* channel : {"r", "g", "b"}) {
        char part[64];
        std::snprintf(part, sizeof part, "%%[fx:round(255*p{%d,%d}.%s)]", x, y, channel);
        format += std::string(format.empty() ? "srgb(" : ",") + part;
    }
    return shell("convert '" + png + "' -format '" + format + ")' info:");
}

std::string rgbText(Fl_Color color) {
    uchar r, g, b;
    Fl::get_color(color, r, g, b);
    return "srgb(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
}

}  // namespace testsupport
