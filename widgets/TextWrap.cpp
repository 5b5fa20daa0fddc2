/*
 * Wraps toast and question texts by byte counts, stepping over UTF-8 continuation bytes so that no
 * character is split.
 */
#include "TextWrap.h"

namespace {

// A UTF-8 continuation byte has the bit pattern 10xxxxxx.
bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Copies the rest of the character that started before pos.
void copyContinuation(const std::string& text, size_t& pos, std::string& out) {
    while (pos < text.size() && continuesCharacter(text[pos])) out += text[pos++];
}

// Drops the bytes of a character whose end was not reached.
void dropPartialCharacter(const std::string& text, size_t pos, std::string& out) {
    // A continuation byte at pos means out ends inside a character. Its continuation bytes are
    // dropped, then its lead byte.
    if (pos >= text.size() || !continuesCharacter(text[pos])) return;
    while (!out.empty() && continuesCharacter(out.back())) out.pop_back();
    if (!out.empty()) out.pop_back();
}

}  // namespace

std::string stripLineEnds(const std::string& text) {
    size_t end = text.find_last_not_of("\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string wrapToastText(const std::string& text, int lines) {
    // For two lines, the limit is 55 x 2 - 4 = 106 bytes, which leaves room for "...".
    const long limit = static_cast<long>(TOAST_LINE_BYTES) * lines - 4;
    std::string out;
    int line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && i % TOAST_LINE_BYTES == 0 && line < lines) {
            // With 3-byte characters, byte 55 continues the character that starts at 54. Its two
            // bytes are copied and the break falls before byte 57.
            copyContinuation(text, i, out);
            if (i == text.size()) break;
            out += '\n';
            ++line;
        } else if (static_cast<long>(i) >= limit) {
            dropPartialCharacter(text, i, out);
            out += "...";
            break;
        }
        out += text[i];
    }
    return out;
}

std::string wrapMessageText(const std::string& message, int width, int lines,
                            const TextMeasure& measure) {
    if (measure(message) <= width) return message;
    const long limit = static_cast<long>(width) * lines - 4;
    std::string out;
    std::string line;
    int lineCount = 1;
    for (size_t i = 0; i < message.size();) {
        // end becomes one past the character that starts at i.
        size_t end = i + 1;
        while (end < message.size() && continuesCharacter(message[end])) ++end;
        if (static_cast<long>(end) > limit) break;
        const std::string character = message.substr(i, end - i);
        // A break goes in only when the line is not empty, so a single character wider than width
        // still gets a line of its own.
        if (lineCount < lines && !line.empty() && measure(line + character) > width) {
            out += '\n';
            line.clear();
            ++lineCount;
        }
        out += character;
        line += character;
        i = end;
    }
    return out;
}
