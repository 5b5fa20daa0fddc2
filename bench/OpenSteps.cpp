/*
 * Sorts the commands recorded in one run into the steps of an open by marks in their command
 * lines, sums each step's time and command count, and derives the browser step and the unaccounted
 * rest. printComparison then prints, per step, the medians over the rounds for the opens beside
 * those of the bare commands, and the per-round ratios of the two.
 */
#include "OpenSteps.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include "Median.h"

namespace bench {

namespace {

// The first mark a command line holds names its step; any other command is
// one of the client's own checks (the host UUID, the key's passphrase test).
Step stepOf(const std::string& command) {
    // The order matters, because the first mark found wins: a command holding both "wget " and
    // "vireoideteam" counts as a probe, not as a start.
    static const std::pair<const char*, Step> marks[] = {
        {"wget ", kProbes},          {" -NL ", kTunnel},        {"command_check_server", kStatus},
        {"dpkg_server", kDeploy},    {".tar.gz", kDeploy},      {"vireo-ide-server-copy", kDeploy},
        {"command_run_server", kStart}, {"vireoideteam", kStart},
    };
    for (const auto& [mark, step] : marks)
        if (command.find(mark) != std::string::npos) return step;
    return kChecks;
}

// Converts the recorded nanoseconds to seconds.
double seconds(int64_t from, int64_t to) { return (to - from) / 1e9; }

// Indexed by Step, so the entries keep the enum's order.
const char* const kStepNames[kSteps] = {"status",  "deploy",  "start",          "tunnel",
                                        "probes",  "checks",  "browser",        "between commands"};

// Applies figure to each run and takes the median; no runs gives 0.
double medianOf(const std::vector<Breakdown>& runs, const std::function<double(const Breakdown&)>& figure) {
    std::vector<double> values;
    for (const Breakdown& run : runs) values.push_back(figure(run));
    return median(values);
}

// "3 × 183.2 ms", or "—" for a step this side never took.
std::string cell(const std::vector<Breakdown>& runs, Step step) {
    // Counts and times get separate medians: counts 3, 3, 4 give 3.
    double count = medianOf(runs, [step](const Breakdown& run) { return run.commands[step]; });
    double ms = 1000 * medianOf(runs, [step](const Breakdown& run) { return run.seconds[step]; });
    char text[64];
    // A step with commands shows its count and time; one without commands but with time, such as
    // browser or between commands, shows the time alone above 0.05 ms; anything else shows the
    // dash.
    if (count > 0)
        std::snprintf(text, sizeof text, "%3.0f × %8.1f ms", count, ms);
    else if (ms > 0.05)
        std::snprintf(text, sizeof text, "      %8.1f ms", ms);
    else
        std::snprintf(text, sizeof text, "%16s", "—");
    return text;
}

}  // namespace

Breakdown breakdownOf(const Recorded& run, int64_t browserCall) {
    Breakdown result;
    // Starting at the run's begin means that, with no commands, the browser step runs from the
    // run's start.
    int64_t lastEnd = run.begin;
    for (const Span& span : run.spans) {
        Step step = stepOf(span.command);
        result.seconds[step] += seconds(span.start, span.end);
        ++result.commands[step];
        // Spans are in start order, but an earlier span may end later, hence the maximum.
        lastEnd = std::max(lastEnd, span.end);
    }
    // Only an open has a browser call; a baseline's total runs to the end of the recording.
    if (browserCall != 0) {
        // Every probe but the last was followed by a pause: 3 probes give 2 pauses, and no probes
        // give 0.
        result.pauses = std::max(0, result.commands[kProbes] - 1);
        result.seconds[kBrowser] = seconds(lastEnd, browserCall);
        result.total = seconds(run.begin, browserCall);
    } else {
        result.total = seconds(run.begin, run.end);
    }
    // The between-commands step is still 0 here, so it becomes whatever the total leaves over: a
    // total of 4.0 s, steps of 2.2 s and one 1.5 s pause leave 0.3 s.
    double accounted = result.pauses * kProbePauseSeconds;
    for (double step : result.seconds) accounted += step;
    result.seconds[kBetween] = result.total - accounted;
    return result;
}

void printComparison(const std::string& title, const std::vector<Breakdown>& opens,
                     const std::vector<Breakdown>& bares, double target) {
    std::printf("%s, %zu rounds, medians\n", title.c_str(), opens.size());
    std::printf("  %-18s %-22s %s\n", "step", "open", "bare commands");
    for (int step = 0; step < kSteps; ++step) {
        std::string open = cell(opens, Step(step)), bare = cell(bares, Step(step));
        // A row is dropped only when neither side has anything for the step.
        if (open.find("—") != std::string::npos && bare.find("—") != std::string::npos) continue;
        std::printf("  %-18s %s      %s\n", kStepNames[step], open.c_str(), bare.c_str());
    }
    // Pauses come only from the opens; the bare commands never pause.
    double pauses = medianOf(opens, [](const Breakdown& run) { return run.pauses; });
    std::printf("  %-18s %3.0f × %6.0f ms, left out\n", "probe pauses", pauses, 1000 * kProbePauseSeconds);
    std::printf("  %-18s %9.3f s, beyond the pauses %.3f s      %9.3f s\n", "total",
                medianOf(opens, [](const Breakdown& run) { return run.total; }),
                medianOf(opens, [](const Breakdown& run) { return run.beyondPauses(); }),
                medianOf(bares, [](const Breakdown& run) { return run.total; }));
    // Opens and bares are paired by round index, up to the shorter list.
    std::vector<double> ratios;
    for (size_t n = 0; n < opens.size() && n < bares.size(); ++n)
        ratios.push_back(opens[n].beyondPauses() / bares[n].total);
    auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("  %-18s %9.2f x  (rounds %.2f .. %.2f", "ratio", median(ratios), *low, *high);
    if (target > 0) std::printf("; target <= %.1f", target);
    std::printf(")\n");
}

}  // namespace bench
