/*
 * Reads a benchmark's one numeric argument and moves it into a private /tmp, reporting either
 * failure on stderr.
 */
#include "BenchSetUp.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PrivateTmp.h"

namespace bench {

int setUpBench(int argc, char** argv, double fallback, const char* argumentName, double& value, bool whole) {
    value = argc > 1 ? std::atof(argv[1]) : fallback;
    // With whole set, 0.9 becomes 0 and is refused.
    if (whole) value = std::floor(value);
    if (value <= 0) {
        std::fprintf(stderr, "usage: %s [%s]\n", argv[0], argumentName);
        return 2;
    }
    std::string why = testsupport::enterPrivateTmp();
    if (!why.empty()) {
        std::fprintf(stderr, "no private /tmp: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

}  // namespace bench
