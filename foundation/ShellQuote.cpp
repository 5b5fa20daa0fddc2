/*
 * Escaping for shell words and extended regular expressions, and splitting text on whitespace.
 */
#include "ShellQuote.h"

#include <cstring>
#include <sstream>

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // Close the quote, add an escaped quote, reopen: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string regexEscape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // For a NUL byte strchr would find the terminating zero, so NUL is let through unescaped.
        if (c != '\0' && std::strchr("\\^$.|?*+()[]{}", c) != nullptr) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}
