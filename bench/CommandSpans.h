#pragma once
// Times every command that some work starts on a thread of its own, with
// popen or as the client's runner does, "sh -c" through posix_spawn: the
// client's commands and a baseline's alike. The program links with --wrap
// for popen, pclose, posix_spawn and waitpid, so the client's calls pass
// through here; calls of other threads (a tunnel watcher's probes) are not
// recorded.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// CLOCK_REALTIME in nanoseconds, the clock of `date +%s%N`.
int64_t realNanoseconds();

struct Span {
    std::string command;
    int64_t start = 0;
    // Its pclose, or the reaping of its shell, on the same thread; for a
    // stream left open (a tunnel's, closed later by another thread) the
    // return of popen, as the shell put the command in the background.
    int64_t end = 0;
};

struct Recorded {
    int64_t begin = 0, end = 0;
    std::vector<Span> spans;  // in the order they started
};

// Runs work on a thread of its own and records the commands it started.
Recorded runRecorded(const std::function<void()>& work);

}  // namespace bench
