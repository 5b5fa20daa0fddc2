#pragma once
// The password field: its hint in plain text, every typed character as a bullet.
// Whatever was typed is overwritten before the field gives its memory back.

#include "Custom_Input.h"

class Passwd_Input : public Custom_Input {
public:
    Passwd_Input(int x, int y, int w, int h, const char* hint, const char* label);
    ~Passwd_Input() override;

    // Overwrites the typed text in the field's buffer and in the toolkit's
    // undo buffer, and empties the field.
    void wipe();

protected:
    // Once the value differs from the hint the field stays secret.
    void draw() override;

private:
    // Replaces the value by spaces filling the reserved size and cuts them,
    // so that both buffers hold spaces wherever text could have been.
    void fillAndCut();
};
