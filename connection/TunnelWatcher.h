#pragma once
// The rule by which a tunnel's watcher gives it up.

#include <functional>

// Probes, pausing after each success and after each failure it counts, until
// the third failure in a row, which ends it without a pause. Gives the count
// of failures in a row before that last one.
int watchUntilLost(const std::function<bool()>& probe, const std::function<void()>& pause);
