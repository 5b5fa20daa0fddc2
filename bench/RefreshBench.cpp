// A refresh of 200 rows (the local row and 199 blocks whose ports nobody
// serves) driven through the refresh button with xdotool, against the same
// probe command run bare for the same ports. The refresh ends when the log
// holds a probe result for every row (the log level is debug for this).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "BareCommand.h"
#include "Logger.h"
#include "PrivateTmp.h"
#include "ProgramLaunch.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 200;
constexpr int kFirstPort = 41000;
constexpr const char* kProbeDone = "fresh test http server out:";

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

void prepareHome(const std::string& home) {
    std::string dir = home + "/.vireo-ide-remote";
    mkdir(dir.c_str(), 0700);
    writeFile(dir + "/.config", "Loglevel:LOG_LEVEL_DEBUG\n");
    std::ostringstream blocks;
    for (int n = 1; n < kRows; ++n) {
        std::string host = "bench" + std::to_string(n) + ".invalid";
        blocks << "Host " << host << "\n  HostName " << host << "\n  User bench\n  Transport "
               << kFirstPort + n << "\n";
    }
    writeFile(dir + "/remote-config", blocks.str());
}

long probesLogged(long from) {
    std::ifstream log(LOG_FILE_PATH);
    log.seekg(from);
    long found = 0;
    for (std::string line; std::getline(log, line);) found += line.find(kProbeDone) != std::string::npos;
    return found;
}

long logSize() {
    struct stat info {};
    return stat(LOG_FILE_PATH, &info) == 0 ? info.st_size : 0;
}

double secondsSince(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

}  // namespace

int main() {
    std::string why = testsupport::enterPrivateTmp();
    if (!why.empty()) {
        std::fprintf(stderr, "no private /tmp: %s\n", why.c_str());
        return 1;
    }
    bench::ProgramLaunch launch;
    // The bare probes trust the certificate the client's own probes name.
    std::string certificate;
    bench::Launched client = launch.start(RUN_DIR, "./vireoide-webclient", 20, [&](const std::string& home) {
        prepareHome(home);
        certificate = home + "/.vireo-ide-remote/vireoideteam.pem";
    });
    if (client.secondsToFrame < 0) {
        std::fprintf(stderr, "the client's window did not appear (is DISPLAY an X server?)\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long from = logSize();
    // The refresh button's middle, from the header's layout.
    std::string click = "xdotool mousemove --window " + std::to_string(client.window) + " 946 57 click 1";
    auto begin = Clock::now();
    if (std::system(click.c_str()) != 0) std::fprintf(stderr, "xdotool failed\n");
    long probes = 0;
    // Bounds a hung client only: on a loaded machine each probe takes several times its usual 0.1 s.
    while ((probes = probesLogged(from)) < kRows && secondsSince(begin) < 600)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double refresh = secondsSince(begin);
    launch.stop(client);
    if (probes < kRows) {
        std::fprintf(stderr, "the refresh logged %ld of %d probes\n", probes, kRows);
        return 1;
    }

    begin = Clock::now();
    int answered = 0;
    for (int n = 0; n < kRows; ++n) answered += !bench::bareProbe(kFirstPort + n, certificate).empty();
    double bare = secondsSince(begin);

    std::printf("refresh of %d rows, driven by a click on the refresh button\n", kRows);
    std::printf("  refresh      %8.3f s  %6.2f ms a row\n", refresh, 1000 * refresh / kRows);
    std::printf("  bare probes  %8.3f s  %6.2f ms a probe  (%d answered)\n", bare, 1000 * bare / kRows, answered);
    std::printf("  ratio        %8.2f x  (target <= 1.2)\n", refresh / bare);
    return 0;
}
