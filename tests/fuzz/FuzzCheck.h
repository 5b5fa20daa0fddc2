#pragma once
// Turns a broken property into a crash, so libFuzzer keeps the input that broke it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzcheck {

// Prints what failed and aborts when ok is false.
void require(bool ok, const std::string& what);

inline std::string text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Mutes the shared log file: millions of runs must not flood it for the other tests.
void muteLog();

}  // namespace fuzzcheck
