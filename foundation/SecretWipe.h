#pragma once
// Overwriting passwords and passphrases before their memory is given back.

#include <cstddef>
#include <string>

// Zeroes size bytes at data in a way the compiler cannot drop.
void wipeBytes(void* data, std::size_t size);
// Zeroes every byte text owns, its unused capacity included, and empties it.
void wipeString(std::string& text);

// Wipes text when the scope ends, on every way out of it.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& text) : text_(text) {}
    ~WipeOnExit() { wipeString(text_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& text_;
};

// The one copy of a secret handed over as a C string (none stands for ""),
// wiped when it goes.
class SecretCopy {
public:
    explicit SecretCopy(const char* text) : text_(text != nullptr ? text : ""), wiped_(text_) {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
    WipeOnExit wiped_;
};
