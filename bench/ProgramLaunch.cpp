#include "ProgramLaunch.h"

#include <X11/Xlib.h>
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
Display* x(void* display) { return static_cast<Display*>(display); }
using Clock = std::chrono::steady_clock;
}  // namespace

ProgramLaunch::ProgramLaunch() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    // Without a window manager the program's top-level window is a child of the root.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    display_ = display;
}

ProgramLaunch::~ProgramLaunch() {
    if (display_ != nullptr) XCloseDisplay(x(display_));
}

bool ProgramLaunch::waitForMap(double seconds) {
    Display* display = x(display_);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) return true;
        }
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        poll(&wait, 1, 50);
    }
    return false;
}

Launched ProgramLaunch::start(const std::string& directory, const std::string& program, double seconds) {
    Launched launched;
    char home[] = "/tmp/bench-home-XXXXXX";
    if (!connected() || mkdtemp(home) == nullptr) return launched;
    home_ = home;
    XSync(x(display_), True);  // events of earlier programs do not count
    const auto begin = Clock::now();
    launched.pid = fork();
    if (launched.pid == 0) {
        setenv("HOME", home, 1);
        setenv("USER", "bench", 1);
        setenv("FC_LANG", "zh-cn", 1);
        if (chdir(directory.c_str()) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (launched.pid > 0 && waitForMap(seconds))
        launched.secondsToMap = std::chrono::duration<double>(Clock::now() - begin).count();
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
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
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
