#pragma once
// Reading a number the way the status line and version texts write them.

#include <string>

// Leading white space, an optional sign and the leading digits; the rest is
// ignored. No digits give 0; a number beyond int is clamped to its range.
int leadingDecimal(const std::string& text);
