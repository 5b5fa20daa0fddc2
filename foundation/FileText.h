#pragma once
// Reading a whole file through a close-on-exec descriptor, so that a child
// started meanwhile by another thread inherits nothing.

#include <string>

// false when the file cannot be opened or read; text then holds what was read.
bool readFileText(const std::string& path, std::string& text);
