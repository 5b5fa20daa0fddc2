#pragma once
// The password field: its hint in plain text, every typed character as a bullet.

#include "Custom_Input.h"

class Passwd_Input : public Custom_Input {
public:
    using Custom_Input::Custom_Input;

protected:
    // Once the value differs from the hint the field stays secret.
    void draw() override;
};
