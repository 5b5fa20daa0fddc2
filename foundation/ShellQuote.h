#pragma once
// Putting user-supplied text into shell command lines and search patterns.

#include <string>
#include <vector>

// One shell word that stands for text exactly: 'text', with each ' as '\''.
std::string shellQuote(const std::string& text);
// text with every extended-regular-expression metacharacter escaped, so that
// the pattern matches text literally.
std::string regexEscape(const std::string& text);
// The blank-separated words of text (blanks and tabs; empty words dropped).
std::vector<std::string> splitWords(const std::string& text);
