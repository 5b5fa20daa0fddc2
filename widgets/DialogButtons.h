#pragma once
// The 68 x 28 answer buttons of the dialogs, in the OK or the cancel colours
// of the current theme, and their warning icon with the message beside it.

#include "Custom_BorderButton.h"
#include "Custom_Button.h"

#include <FL/Fl_Box.H>

#include <string>

Custom_BorderButton* makeOkButton(int x, int y, const char* label);
Custom_BorderButton* makeCancelButton(int x, int y, const char* label);

// The warning icon at (24, y) of the question and confirmation dialogs, and
// the message box of w x h beside it, one pixel lower.
struct WarningMessage {
    Custom_Button* icon;
    Fl_Box* message;
};
WarningMessage makeWarningMessage(int y, int w, int h);

// text wrapped to the width of box in its label font, on at most lines lines
// (wrapMessageText); leaves that font set for measuring.
std::string wrapToBox(const Fl_Box* box, const std::string& text, int lines);
