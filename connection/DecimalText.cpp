#include "DecimalText.h"

#include <climits>
#include <cstdlib>

int leadingDecimal(const std::string& text) {
    // strtoll saturates on overflow, so one clamp covers every size.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
