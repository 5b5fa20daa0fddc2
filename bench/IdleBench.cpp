// The idle client with its local row beside a bare FLTK window, both started
// and left alone over the same interval: resident memory after it, and CPU
// time over it (the children they reaped included).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "BenchSetUp.h"
#include "ProgramLaunch.h"

namespace {

struct Idle {
    long ticksBefore = 0, ticksAfter = 0, residentKb = 0;
    double percent(double seconds) const {
        return 100.0 * (ticksAfter - ticksBefore) / sysconf(_SC_CLK_TCK) / seconds;
    }
};

void printRow(const char* name, const Idle& idle, double seconds) {
    std::printf("  %-12s resident %7.1f MB  cpu %6.3f %%\n", name, idle.residentKb / 1024.0, idle.percent(seconds));
}

}  // namespace

int main(int argc, char** argv) {
    double seconds;
    if (int status = bench::setUpBench(argc, argv, 60, "idle seconds", seconds)) return status;
    bench::ProgramLaunch clientLaunch, bareLaunch;
    bench::Launched client = clientLaunch.start(RUN_DIR, "./vireoide-webclient");
    bench::Launched bare = bareLaunch.start(RUN_DIR, BARE_WINDOW);
    if (client.secondsToFrame < 0 || bare.secondsToFrame < 0) {
        std::fprintf(stderr, "a window did not appear (is DISPLAY an X server?)\n");
        return 1;
    }
    // The start-up work (the local row's first probe among it) is not idle time.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Idle clientIdle{bench::cpuTicks(client.pid)}, bareIdle{bench::cpuTicks(bare.pid)};
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    clientIdle.ticksAfter = bench::cpuTicks(client.pid);
    bareIdle.ticksAfter = bench::cpuTicks(bare.pid);
    clientIdle.residentKb = bench::residentKilobytes(client.pid);
    bareIdle.residentKb = bench::residentKilobytes(bare.pid);
    clientLaunch.stop(client);
    bareLaunch.stop(bare);

    std::printf("idle over %.0f s, after 3 s to settle\n", seconds);
    printRow("client", clientIdle, seconds);
    printRow("bare FLTK", bareIdle, seconds);
    std::printf("  ratio        resident %.2f x (target <= 30 MB)  cpu target <= 0.5 %%\n",
                static_cast<double>(clientIdle.residentKb) / bareIdle.residentKb);
    return 0;
}
