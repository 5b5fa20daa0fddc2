// The watcher's rule, with its probe, its ownership and its 10 s pause stood in for.

#include <gtest/gtest.h>

#include <string>

#include "TunnelWatcher.h"

TEST(TunnelWatch, ThreeFailuresInARowLoseATunnelAndALetGoTunnelEndsTheWatchAtOnce) {
    // S: the server answered, F: it did not, R: before this probe the tunnel
    // stopped being the watcher's own (cleared or replaced).
    struct Case {
        std::string answers;
        WatchEnd end;
    } cases[] = {
        {"FFF", WatchEnd::Lost},
        {"FFSFFSFFF", WatchEnd::Lost},
        {"SSSFFF", WatchEnd::Lost},
        {"FSFSFFSFFSFFF", WatchEnd::Lost},
        {"SFFSFFF", WatchEnd::Lost},
        {"R", WatchEnd::Released},
        {"SSR", WatchEnd::Released},
        {"FFR", WatchEnd::Released},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        size_t asked = 0, probed = 0;
        int pauses = 0;
        auto owned = [&] {
            // Past the script the server stays away, so a watch that overruns still ends.
            return asked >= c.answers.size() || c.answers[asked++] != 'R';
        };
        auto probe = [&] {
            bool answered = probed < c.answers.size() && c.answers[probed] == 'S';
            ++probed;
            return answered;
        };
        EXPECT_EQ(watchUntilLost(owned, probe, [&] { ++pauses; }), c.end);
        size_t probes = c.end == WatchEnd::Lost ? c.answers.size() : c.answers.size() - 1;
        EXPECT_EQ(probed, probes);
        EXPECT_EQ(pauses, c.end == WatchEnd::Lost ? static_cast<int>(probes) - 1 : static_cast<int>(probes));
    }
}
