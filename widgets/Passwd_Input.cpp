#include "Passwd_Input.h"

#include <string>

namespace {
// Longest entry, in characters.
constexpr int MAX_CHARACTERS = 1024;
// Both buffers are grown to this before anything is typed: an entry takes up
// to four bytes a character, and an edit holds the old and the new text at
// once. So they never move, which would give back a copy unwiped.
constexpr int RESERVED_BYTES = 8 * MAX_CHARACTERS + 16;
}  // namespace

Passwd_Input::Passwd_Input(int x, int y, int w, int h, const char* hint, const char* label)
    : Custom_Input(x, y, w, h, hint, label) {
    maximum_size(MAX_CHARACTERS);
    fillAndCut();
    if (hint != nullptr) value(hint);
    clear_changed();
}

Passwd_Input::~Passwd_Input() { wipe(); }

void Passwd_Input::fillAndCut() {
    const std::string spaces(RESERVED_BYTES, ' ');
    value(spaces.c_str(), RESERVED_BYTES);
    cut(0, size());
}

void Passwd_Input::wipe() {
    fillAndCut();
    value("");
}

void Passwd_Input::draw() {
    if (!showsHint()) type(FL_SECRET_INPUT);
    Custom_Input::draw();
}
