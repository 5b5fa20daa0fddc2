// Start to first frame: the time from the fork to the map of the top-level
// window on a display without a window manager, for the client and for a bare
// FLTK window with the same font, started in turn, median of each.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PrivateTmp.h"
#include "ProgramLaunch.h"

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool timeOnce(bench::ProgramLaunch& launch, const std::string& directory, const std::string& program,
              std::vector<double>& into) {
    bench::Launched launched = launch.start(directory, program);
    bool mapped = launched.secondsToMap >= 0;
    if (mapped) into.push_back(launched.secondsToMap);
    launch.stop(launched);
    return mapped;
}

void printRow(const char* name, const std::vector<double>& values) {
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("  %-12s median %7.1f ms  min %7.1f  max %7.1f\n", name, 1000 * median(values), 1000 * *low,
                1000 * *high);
}

}  // namespace

int main(int argc, char** argv) {
    int starts = argc > 1 ? std::atoi(argv[1]) : 20;
    if (starts <= 0) {
        std::fprintf(stderr, "usage: %s [starts]\n", argv[0]);
        return 2;
    }
    std::string why = bench::enterPrivateTmp();
    if (!why.empty()) {
        std::fprintf(stderr, "no private /tmp: %s\n", why.c_str());
        return 1;
    }
    bench::ProgramLaunch launch;
    if (!launch.connected()) {
        std::fprintf(stderr, "no X display (DISPLAY=%s)\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    std::vector<double> client, bare;
    for (int n = 0; n < starts; ++n) {
        if (!timeOnce(launch, RUN_DIR, "./vireoide-webclient", client) ||
            !timeOnce(launch, RUN_DIR, BARE_WINDOW, bare)) {
            std::fprintf(stderr, "a window did not appear\n");
            return 1;
        }
    }
    std::printf("start to map of the main window, %d starts each, no window manager\n", starts);
    printRow("client", client);
    printRow("bare FLTK", bare);
    std::printf("  ratio        %7.2f x  (target <= 1.5)\n", median(client) / median(bare));
    return 0;
}
