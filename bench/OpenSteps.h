#pragma once
// An open, or the bare commands it must run, broken down into the steps of an
// open: each command's time goes to the step its command line names.

#include <string>
#include <vector>

#include "CommandSpans.h"

namespace bench {

enum Step { kStatus, kDeploy, kStart, kTunnel, kProbes, kChecks, kBrowser, kBetween, kSteps };

// The pause after each failed probe of a tunnel, as the design prescribes it.
constexpr double kProbePauseSeconds = 1.5;

struct Breakdown {
    double seconds[kSteps] = {};
    int commands[kSteps] = {};
    int pauses = 0;
    double total = 0;  // to the browser's call, or to the end of the last command
    double beyondPauses() const { return total - pauses * kProbePauseSeconds; }
};

// For an open that reached the browser at browserCall (realNanoseconds), every
// probe but the last failed and was followed by its pause; a baseline has no
// browser call (0) and no pauses.
Breakdown breakdownOf(const Recorded& run, int64_t browserCall = 0);

// A row per step with its medians over the rounds, then the totals and the
// median of the rounds' ratios of the open beyond its pauses to the bare
// commands, against target (0: none).
void printComparison(const std::string& title, const std::vector<Breakdown>& opens,
                     const std::vector<Breakdown>& bares, double target);

}  // namespace bench
