/*
 * Times a GUI program on an X display with no window manager, from its fork to the map of its
 * first top-level window and then to the first non-black pixel in it. The constructor opens the
 * display, listens for children of the root and paints the root black. start makes a temporary
 * HOME, drops queued events, forks the program and polls in waitForMap. stop kills and reaps the
 * child and deletes that HOME; home_ links one start to its stop. residentKilobytes and cpuTicks
 * read /proc for a pid.
 */
#include "ProgramLaunch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bench {

namespace {
// The header keeps the connection as void*, and this casts it back.
Display* x(void* display) { return static_cast<Display*>(display); }
}  // namespace

ProgramLaunch::ProgramLaunch() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    // Without a window manager the program's top-level window is a child of the root.
    Window root = DefaultRootWindow(display);
    // SubstructureNotify on the root delivers a MapNotify for each child window, which is what
    // waitForMap waits for.
    XSelectInput(display, root, SubstructureNotifyMask);
    // A black root: a window not yet drawn shows it, so its first frame is the first pixel that differs.
    XSetWindowBackground(display, root, BlackPixel(display, DefaultScreen(display)));
    XClearWindow(display, root);
    XSync(display, False);
    display_ = display;
}

ProgramLaunch::~ProgramLaunch() {
    if (display_ != nullptr) XCloseDisplay(x(display_));
}

namespace {
// Whether a line of the window across its middle holds a pixel that is not black.
bool drawn(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
    // Reads one row at half height; for an 800x600 window that is row 300, columns 0 to 799.
    XImage* line = XGetImage(display, window, 0, attributes.height / 2, attributes.width, 1, AllPlanes, ZPixmap);
    if (line == nullptr) return false;
    bool painted = false;
    for (int column = 0; column < attributes.width && !painted; ++column) painted = XGetPixel(line, column, 0) != 0;
    XDestroyImage(line);
    return painted;
}

// Swallows errors such as BadWindow from looking at a window that has already gone, instead of
// Xlib's default handler ending the process.
int ignoreError(Display*, XErrorEvent*) { return 0; }
}  // namespace

bool ProgramLaunch::waitForMap(double seconds, Launched& launched, const Clock::time_point& begin) {
    Display* display = x(display_);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    Window mapped = None;
    XSetErrorHandler(ignoreError);  // the window may go between the map and a look at it
    while (Clock::now() < end) {
        // Only the first MapNotify counts; once a window is found, later events stay queued.
        while (mapped == None && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) {
                mapped = event.xmap.window;
                launched.window = mapped;
                launched.secondsToMap = std::chrono::duration<double>(Clock::now() - begin).count();
            }
        }
        if (mapped != None && drawn(display, mapped)) return true;
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        // Waits on the connection's socket: 50 ms while nothing is mapped, and 1 ms between pixel
        // checks, so the frame time stays fine-grained.
        poll(&wait, 1, mapped == None ? 50 : 1);
    }
    return false;
}

Launched ProgramLaunch::start(const std::string& directory, const std::string& program, double seconds,
                              const std::function<void(const std::string& home)>& prepare) {
    Launched launched;
    char home[] = "/tmp/bench-home-XXXXXX";
    // mkdtemp fills in the six X's in place. Without a display or a directory, the result keeps
    // pid -1 and both times at -1.
    if (!connected() || mkdtemp(home) == nullptr) return launched;
    home_ = home;
    if (prepare) prepare(home_);
    // Passing True discards queued events, so a MapNotify from an earlier program's window cannot
    // be taken for this one.
    XSync(x(display_), True);  // events of earlier programs do not count
    const auto begin = Clock::now();
    launched.pid = fork();
    if (launched.pid == 0) {
        setenv("HOME", home, 1);
        setenv("USER", "bench", 1);
        setenv("FC_LANG", "zh-cn", 1);
        // Exit codes 126 and 127 mark a bad directory or a failed exec; the parent simply times
        // out without a window.
        if (chdir(directory.c_str()) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (launched.pid > 0 && waitForMap(seconds, launched, begin))
        launched.secondsToFrame = std::chrono::duration<double>(Clock::now() - begin).count();
    return launched;
}

void ProgramLaunch::stop(Launched& launched) {
    if (launched.pid > 0) {
        kill(launched.pid, SIGKILL);
        waitpid(launched.pid, nullptr, 0);
        launched.pid = -1;
    }
    if (!home_.empty()) {
        std::string remove = "rm -rf '" + home_ + "'";
        if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", home_.c_str());
        home_.clear();
    }
}

long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The value follows the 6-character key: in "VmRSS:    12345 kB", atol skips the blanks
        // and stops at " kB", giving 12345.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold blanks or ')', so parsing starts after the last
    // ')'; the +2 skips ") ".
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long ticks = 0;
    // After the name: state is field 3; utime, stime, cutime and cstime are fields 14 to 17.
    for (int index = 3; index <= 17 && fields >> field; ++index) {
        if (index >= 14) ticks += std::atol(field.c_str());
    }
    return ticks;
}

}  // namespace bench
