#pragma once
// Real FLTK events for gui tests: pointer pushes, drags and releases at
// window coordinates, sent through Fl::handle as the toolkit's own
// dispatch would.

#include <functional>
#include <string>

class Fl_Widget;
class Fl_Window;

namespace testsupport {

// Opens the display, selects the theme ("Dark" or "Light") and lets the
// loop settle.
void startGui(const std::string& theme);

// Shows the window and returns once it has been exposed and drawn: the
// toolkit marks a window visible as soon as it asks for it to be mapped.
void showWindow(Fl_Window* window);

// Waits until window is mapped, then draws what is damaged.
void drawNow(Fl_Window* window);

// Runs the toolkit loop for the given time.
void runLoop(double seconds);

// Runs the toolkit loop until state() holds or the time is up; true when it held.
bool waitFor(const std::function<bool()>& state, double seconds = 10);

// button is 1 (left), 2 (middle) or 3 (right); x, y are window coordinates,
// for drag and release those of the window where it was at the push.
void push(Fl_Window* window, int x, int y, int button = 1);
void drag(Fl_Window* window, int x, int y, int button = 1);
void release(Fl_Window* window, int x, int y, int button = 1);
// Push and release at the centre of the widget.
void click(Fl_Widget* widget);
// A key press sent to the widget that has the focus.
void key(Fl_Window* window, int keysym, const std::string& text = "");

// A small single-colour PNG file of w x h pixels.
void writePng(const std::string& path, int w, int h, const std::string& colour = "red");

}  // namespace testsupport
