#include "PrivateDisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

bool waitFor(const std::string& command, const std::string& wanted) {
    for (int i = 0; i < 100; ++i) {
        if (shell(command).find(wanted) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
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
    for (int probe = 0; probe < 5 && !managed; ++probe) managed = probeIsManaged(display);
    XCloseDisplay(display);
    return managed;
}

// Starts Xvfb on a display it picks itself; the display's name, or "" when
// it reported none. Without -noreset the server resets when its last client
// leaves (our own probe), and the toolkit's connection right after fails.
std::string startServer(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const std::string fd = std::to_string(fds[1]);
    const char* server[] = {"Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1280x1024x24",
                            "-nolisten", "tcp", nullptr};
    pid = spawn(server, fds[1]);
    close(fds[1]);
    char number[16] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (n <= 0) return "";
    std::string name = ":" + std::string(number, static_cast<size_t>(n));
    name.erase(name.find_last_not_of("\n") + 1);
    return name;
}

// True once a client can connect to the display, tried for about a second.
bool opens(const std::string& name) {
    for (int i = 0; i < 20; ++i) {
        if (Display* display = XOpenDisplay(name.c_str())) {
            XCloseDisplay(display);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

// Xvfb started beside others may report a display that it then fails to
// serve; such a server is stopped and another one started.
PrivateDisplay::PrivateDisplay() {
    for (int attempt = 0; attempt < SERVER_ATTEMPTS; ++attempt) {
        name_ = startServer(server_);
        if (!name_.empty() && opens(name_)) {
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
