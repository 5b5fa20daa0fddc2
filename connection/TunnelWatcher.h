#pragma once
// The rule by which a tunnel's watcher gives it up.

#include <functional>

enum class WatchEnd {
    // Three failed probes in a row.
    Lost,
    // The tunnel stopped being the watcher's own: cleared, given up or replaced.
    Released,
};

// Asks owned before each probe, and probes, pausing after each success and
// after each failure it counts, until the third failure in a row, which ends
// it without a pause, or until owned is false.
WatchEnd watchUntilLost(const std::function<bool()>& owned, const std::function<bool()>& probe,
                        const std::function<void()>& pause);
