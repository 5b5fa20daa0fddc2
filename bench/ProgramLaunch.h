#pragma once
// Starts a GUI program on the benchmark's own X display with a fresh HOME and
// times it from the fork to the map of its first top-level window and to the
// first frame drawn into it.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace bench {

struct Launched {
    pid_t pid = -1;
    unsigned long window = 0;    // its top-level window
    double secondsToMap = -1;    // the MapNotify of its top-level window
    double secondsToFrame = -1;  // its first drawn pixel; < 0: no frame within the time allowed
};

class ProgramLaunch {
public:
    ProgramLaunch();
    ~ProgramLaunch();
    ProgramLaunch(const ProgramLaunch&) = delete;
    ProgramLaunch& operator=(const ProgramLaunch&) = delete;

    bool connected() const { return display_ != nullptr; }
    // program runs in directory with HOME set to a new directory, USER=bench, FC_LANG=zh-cn;
    // prepare fills that HOME first.
    Launched start(const std::string& directory, const std::string& program, double seconds = 20,
                   const std::function<void(const std::string& home)>& prepare = {});
    // Kills the program by its pid, reaps it and removes its HOME.
    void stop(Launched& launched);

private:
    using Clock = std::chrono::steady_clock;
    bool waitForMap(double seconds, Launched& launched, const Clock::time_point& begin);

    void* display_ = nullptr;
    std::string home_;
};

// Resident set of a process in kB (VmRSS), -1 when unknown.
long residentKilobytes(pid_t pid);
// User plus system CPU time of a process and of the children it reaped, in clock ticks.
long cpuTicks(pid_t pid);

}  // namespace bench
