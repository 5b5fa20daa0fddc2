// The bytes of an event pipe, read in pieces of the sizes the input's first
// byte picks, then each line as the GUI thread reads it. The pieces must not
// change the lines, and each line must split into its first word, its second
// word and the rest of the line.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "EventLineBuffer.h"
#include "EventReaders.h"
#include "FuzzCheck.h"

namespace {

std::vector<std::string> wholeLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(bytes.substr(start, end - start));
    return lines;
}

std::string withoutWhitespace(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
               text.end());
    return text;
}

void requireSplit(const std::string& line) {
    Event_DATA event = deserialize(line);
    const std::string& text = event.text;
    bool suffix = text.size() <= line.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
    fuzzcheck::require(suffix, "the text is not the end of the line: " + line);
    fuzzcheck::require(text.empty() || !std::isspace(static_cast<unsigned char>(text[0])),
                       "the text starts with a blank: " + line);
    std::string words = withoutWhitespace(line.substr(0, line.size() - text.size()));
    fuzzcheck::require(words == event.type + event.value && event.type == withoutWhitespace(event.type) &&
                           event.value == withoutWhitespace(event.value),
                       "the line does not split into two words and the text: " + line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] % 64 + 1;
    std::string bytes = fuzzcheck::text(data + 1, size - 1);

    EventLineBuffer buffer;
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        std::vector<std::string> taken = buffer.take(bytes.data() + at, std::min(piece, bytes.size() - at));
        lines.insert(lines.end(), taken.begin(), taken.end());
    }
    fuzzcheck::require(lines == wholeLines(bytes), "reading in pieces changed the lines");
    for (const std::string& line : lines) requireSplit(line);
    return 0;
}
