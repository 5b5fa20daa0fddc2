#include "PrivateDisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include "TestSupport.h"

#include <X11/Xlib.h>

namespace testsupport {

namespace {

constexpr int SERVER_ATTEMPTS = 5;

pid_t spawn(const char* const argv[], int keepFd) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keepFd) close(fd);
        }
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// A loaded machine may take a minute to start a program: waits end on the
// clock, not after a number of tries that each cost an unknown time.
constexpr auto kStartWait = std::chrono::seconds(90);

bool waitFor(const std::string& command, const std::string& wanted) {
    return waitUntil([&] { return shell(command).find(wanted) != std::string::npos; }, kStartWait);
}

// openbox announces itself before it takes new windows: wait until it has
// managed (given WM_STATE to) a probe window of our own. A probe mapped
// between its scan of the existing windows and its taking of new ones is
// never managed, so each probe gets a second and a fresh one is mapped.
bool probeIsManaged(Display* display) {
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0,
                                             0, 0);
    XMapWindow(display, probe);
    XFlush(display);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    bool managed = false;
    for (int i = 0; i < 20 && !managed; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, probe, wmState, 0, 2, False, wmState, &type, &format, &count,
                           &after, &data);
        if (data != nullptr) XFree(data);
        managed = type == wmState;
        if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XDestroyWindow(display, probe);
    return managed;
}

bool managesNewWindows(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    bool managed = false;
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (!managed && std::chrono::steady_clock::now() < deadline) managed = probeIsManaged(display);
    XCloseDisplay(display);
    return managed;
}

// A display number no server holds, drawn at random from a wide range: with
// -displayfd every Xvfb of every test program on the machine starts looking
// at :0, and two that start together have been seen to share it.
std::string freeDisplay() {
    static std::mt19937 draw(static_cast<unsigned>(getpid()) ^
                             static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> number(100, 999);
    for (;;) {
        const std::string n = std::to_string(number(draw));
        struct stat info {};
        if (stat(("/tmp/.X" + n + "-lock").c_str(), &info) != 0 &&
            stat(("/tmp/.X11-unix/X" + n).c_str(), &info) != 0) {
            return ":" + n;
        }
    }
}

// Starts Xvfb on a free display and returns its name. Without -noreset the
// server resets when its last client leaves (our own probe), and the
// toolkit's connection right after fails.
std::string startServer(pid_t& pid) {
    const std::string name = freeDisplay();
    const char* server[] = {"Xvfb", name.c_str(), "-noreset", "-screen", "0", "1280x1024x24",
                            "-nolisten", "tcp", nullptr};
    pid = spawn(server, -1);
    return name;
}

// True once a client can connect to the display, tried for a few seconds
// while the server runs; a server found gone is reaped and server set to -1.
bool opens(const std::string& name, pid_t& server) {
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Display* display = XOpenDisplay(name.c_str())) {
            XCloseDisplay(display);
            return true;
        }
        if (waitpid(server, nullptr, WNOHANG) == server) {
            server = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

// A server that lost its display to another one started at the same moment
// exits or never serves; it is stopped and another one started.
PrivateDisplay::PrivateDisplay() {
    for (int attempt = 0; attempt < SERVER_ATTEMPTS; ++attempt) {
        name_ = startServer(server_);
        if (opens(name_, server_)) {
            setenv("DISPLAY", name_.c_str(), 1);
            return;
        }
        stop(server_);
        server_ = -1;
    }
    throw std::runtime_error("Xvfb did not start");
}

void PrivateDisplay::startWindowManager() {
    const char* openbox[] = {"openbox", "--sm-disable", nullptr};
    windowManager_ = spawn(openbox, -1);
    if (!waitFor("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "window id") ||
        !managesNewWindows(name_)) {
        throw std::runtime_error("openbox did not start");
    }
}

PrivateDisplay::~PrivateDisplay() {
    stop(windowManager_);
    stop(server_);
}

}  // namespace testsupport
