#pragma once
// Line wrapping of the texts shown by the question dialog and the toasts.
// Both cut by bytes and never inside a UTF-8 character.

#include <functional>
#include <string>

// Bytes per toast line, and the longest text a toast shows as it is.
constexpr int TOAST_LINE_BYTES = 55;

// The toast text without its trailing carriage returns and line feeds.
std::string stripLineEnds(const std::string& text);

// The toast label for a text longer than TOAST_LINE_BYTES: a line break every
// 55 bytes while lines remain, then "..." once 55 x lines - 4 bytes are taken.
std::string wrapToastText(const std::string& text, int lines);

// Width in pixels of a run of text, in the font the message is drawn with.
using TextMeasure = std::function<double(const std::string&)>;

// The question label: a message wider than width gets a line break before each
// character that would make its line wider than width, until the last line,
// which runs on; it stops before the character that would pass
// width x lines - 4 bytes, without an ellipsis.
std::string wrapMessageText(const std::string& message, int width, int lines,
                            const TextMeasure& measure);
