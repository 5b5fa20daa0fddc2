#pragma once
// Reading a whole file through a close-on-exec descriptor, so that a child
// started meanwhile by another thread inherits nothing, and writing a whole
// text to a descriptor.

#include <string>

// false when the file cannot be opened or read; text then holds what was read.
bool readFileText(const std::string& path, std::string& text);
// false when a write failed (errno set) or wrote nothing; a signal that
// interrupts a write does not end it.
bool writeAll(int fd, const std::string& text);
