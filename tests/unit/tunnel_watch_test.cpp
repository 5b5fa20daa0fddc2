// The watcher's rule, with its probe and its 10 s pause stood in for.

#include <gtest/gtest.h>

#include <string>

#include "TunnelWatcher.h"

TEST(TunnelWatch, OnlyThreeFailuresInARowEndTheWatch) {
    // S: the server answered, F: it did not.
    const std::string cases[] = {"FFF", "FFSFFSFFF", "SSSFFF", "FSFSFFSFFSFFF", "SFFSFFF"};
    for (const std::string& answers : cases) {
        SCOPED_TRACE(answers);
        size_t probed = 0;
        int pauses = 0;
        auto probe = [&] {
            // Past the script the server stays away, so a watch that overruns still ends.
            bool answered = probed < answers.size() && answers[probed] == 'S';
            ++probed;
            return answered;
        };
        EXPECT_EQ(watchUntilLost(probe, [&] { ++pauses; }), 2);
        EXPECT_EQ(probed, answers.size());
        EXPECT_EQ(pauses, static_cast<int>(answers.size()) - 1);
    }
}
