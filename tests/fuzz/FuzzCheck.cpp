/*
 * Prints a broken property's description to stderr and aborts; also silences the shared log.
 */
#include "FuzzCheck.h"

#include <cstdio>
#include <cstdlib>

#include "Logger.h"

namespace fuzzcheck {

void require(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    std::abort();
}

void muteLog() { logLevel = 5; }

}  // namespace fuzzcheck
