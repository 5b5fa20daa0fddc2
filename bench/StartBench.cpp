// Start to first frame: the time from the fork to the first drawn pixel of the
// top-level window (the root is black, so the first pixel across its middle
// that is not), on a display without a window manager, for the client and for
// a bare FLTK window with the same font, started in turn; medians of each.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSetUp.h"
#include "Median.h"
#include "ProgramLaunch.h"

namespace {

struct Starts {
    std::vector<double> map, frame;
};

bool timeOnce(bench::ProgramLaunch& launch, const std::string& program, Starts& into) {
    bench::Launched launched = launch.start(RUN_DIR, program);
    bool drawn = launched.secondsToFrame >= 0;
    if (drawn) {
        into.map.push_back(launched.secondsToMap);
        into.frame.push_back(launched.secondsToFrame);
    }
    launch.stop(launched);
    return drawn;
}

void printRow(const char* name, const Starts& starts) {
    auto [low, high] = std::minmax_element(starts.frame.begin(), starts.frame.end());
    std::printf("  %-10s first frame median %7.1f ms (min %6.1f, max %6.1f)  of it to the map %7.1f ms\n", name,
                1000 * bench::median(starts.frame), 1000 * *low, 1000 * *high, 1000 * bench::median(starts.map));
}

}  // namespace

int main(int argc, char** argv) {
    double argument;
    if (int status = bench::setUpBench(argc, argv, 20, "starts", argument, true)) return status;
    const int starts = static_cast<int>(argument);
    bench::ProgramLaunch launch;
    if (!launch.connected()) {
        std::fprintf(stderr, "no X display (DISPLAY=%s)\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    Starts client, bare;
    for (int n = 0; n < starts; ++n) {
        if (!timeOnce(launch, "./vireoide-webclient", client) || !timeOnce(launch, BARE_WINDOW, bare)) {
            std::fprintf(stderr, "a window did not appear\n");
            return 1;
        }
    }
    std::printf("start to first frame of the main window, %d starts each, no window manager\n", starts);
    printRow("client", client);
    printRow("bare FLTK", bare);
    std::printf("  ratio        %7.2f x  (target <= 1.5)\n", bench::median(client.frame) / bench::median(bare.frame));
    return 0;
}
