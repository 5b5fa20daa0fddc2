#pragma once
// The 68 x 28 answer buttons of the dialogs, in the OK or the cancel colours
// of the current theme.

#include "Custom_BorderButton.h"

Custom_BorderButton* makeOkButton(int x, int y, const char* label);
Custom_BorderButton* makeCancelButton(int x, int y, const char* label);
