/*
 * Splits appended pipe bytes into whole lines, holding the unterminated rest for the next call.
 */
#include "EventLineBuffer.h"

std::vector<std::string> EventLineBuffer::take(const char* bytes, size_t count) {
    tail.append(bytes, count);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = tail.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(tail.substr(start, end - start));
    // Example: "ab\ncd" returns "ab" and keeps "cd".
    tail.erase(0, start);
    return lines;
}
