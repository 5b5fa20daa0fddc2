#include "Screenshots.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "GuiEvents.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace testsupport {

std::string artefactPath(const std::string& name, const std::string& extension) {
    const char* chosen = std::getenv("TEST_ARTEFACTS");
    const std::string dir = chosen != nullptr && *chosen != '\0' ? chosen : std::string(RUN_DIR) + "/../artefacts";
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name + "." + extension;
}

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

std::string pixelAt(const std::string& png, int x, int y) { return pixelsAt(png, {{x, y}}).front(); }

std::vector<std::string> pixelsAt(const std::string& png, const std::vector<std::pair<int, int>>& points) {
    // Channel by channel, whatever colour type ImageMagick picks for the file;
    // one line a point, all from one reading of the file.
    std::string format;
    for (const auto& [x, y] : points) {
        std::string text;
        for (const char* channel : {"r", "g", "b"}) {
            char part[64];
            std::snprintf(part, sizeof part, "%%[fx:round(255*p{%d,%d}.%s)]", x, y, channel);
            text += std::string(text.empty() ? "srgb(" : ",") + part;
        }
        format += text + ")\\n";
    }
    std::istringstream lines(shell("convert '" + png + "' -format '" + format + "' info:"));
    std::vector<std::string> colours;
    for (std::string line; std::getline(lines, line);) colours.push_back(line);
    colours.resize(points.size());
    return colours;
}

std::string rgbText(Fl_Color color) {
    uchar r, g, b;
    Fl::get_color(color, r, g, b);
    return "srgb(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
}

int pixelsOf(const std::string& png, int x, int y, int w, int h, Fl_Color color, int fuzzPercent) {
    // The matches become a colour no capture of ours holds, then white on black.
    const std::string mark = "'srgb(1,254,3)'";
    const std::string area = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                             std::to_string(y);
    const std::string count = shell("convert '" + png + "' -crop " + area + " +repage -alpha off -fuzz " +
                                    std::to_string(fuzzPercent) + "% -fill " + mark + " -opaque '" +
                                    rgbText(color) + "' -fuzz 0 -fill black +opaque " + mark + " -fill white -opaque " +
                                    mark + " -format '%[fx:round(mean*w*h)]' info:");
    return std::atoi(count.c_str());
}

int differingPixels(const std::string& a, const std::string& b, int x, int y, int w, int h) {
    const std::string area = "[" + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                             std::to_string(y) + "]";
    // compare writes its count where errors go.
    const std::string count = shell("compare -metric AE '" + a + area + "' '" + b + area + "' null: 2>&1");
    // An error message is no count: never "no difference".
    if (count.empty() || count[0] < '0' || count[0] > '9') return -1;
    return static_cast<int>(std::atof(count.c_str()));
}

}  // namespace testsupport
