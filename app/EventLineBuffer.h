#pragma once
// The bytes of one pipe between reads: whole lines come out, the unfinished
// tail waits for its newline.

#include <string>
#include <vector>

class EventLineBuffer {
public:
    // Adds the bytes of one read and returns the lines they complete, without newlines.
    std::vector<std::string> take(const char* bytes, size_t count);

private:
    std::string tail;
};
