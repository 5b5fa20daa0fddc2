#include "Passwd_Input.h"

void Passwd_Input::draw() {
    if (!showsHint()) type(FL_SECRET_INPUT);
    Custom_Input::draw();
}
