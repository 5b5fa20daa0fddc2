#pragma once
// Screenshots kept under the build tree (artefacts/) to be looked at, and
// the colours of their pixels.

#include <FL/Enumerations.H>

#include <string>
#include <utility>
#include <vector>

class Fl_Window;

namespace testsupport {

// Where a test keeps artefacts/<name>.<extension> to be looked at: under the
// build tree, or under $TEST_ARTEFACTS when runs of one tree go side by side.
std::string artefactPath(const std::string& name, const std::string& extension);
// Saves window as the toolkit last drew it to artefacts/<name>.png and returns the file's path.
std::string shootWindow(Fl_Window* window, const std::string& name);
// "srgb(r,g,b)" of the pixel at x, y of a PNG file.
std::string pixelAt(const std::string& png, int x, int y);
// The same for each point, reading the file once.
std::vector<std::string> pixelsAt(const std::string& png, const std::vector<std::pair<int, int>>& points);
// The same text for a toolkit colour.
std::string rgbText(Fl_Color color);
// How many pixels of the w x h area at x, y of a PNG file are within
// fuzzPercent of color (antialiased text needs some).
int pixelsOf(const std::string& png, int x, int y, int w, int h, Fl_Color color, int fuzzPercent = 0);
// How many pixels of the w x h area at x, y differ between two PNG files.
int differingPixels(const std::string& a, const std::string& b, int x, int y, int w, int h);

}  // namespace testsupport
