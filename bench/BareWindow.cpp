// The baseline for the client's start: one FLTK window of the main window's
// size, its Chinese label in the same bold face, shown and left in the loop.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

int main() {
    Fl_Window window(968, 650, "bench bare window");
    Fl_Box label(0, 0, 968, 36, "连接管理");
    label.labelfont(FL_HELVETICA_BOLD);
    label.labelsize(16);
    window.end();
    window.show();
    Fl::flush();
    return Fl::run();
}
