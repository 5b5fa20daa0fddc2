#pragma once
// The set-up every benchmark shares.

namespace bench {
// What every benchmark does first: its one optional argument as a positive
// number (fallback without one), then a /tmp of its own. 0 when both went
// well, else the exit status (2 for a bad argument, 1 without a private /tmp)
// after saying why.
// A whole argument drops its fraction before the check, as a count must.
int setUpBench(int argc, char** argv, double fallback, const char* argumentName, double& value, bool whole = false);
}  // namespace bench
