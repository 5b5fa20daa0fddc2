#include "Passwd_Input.h"

#include <cstring>

void Passwd_Input::draw() {
    const char* hint = gethint();
    if (hint == nullptr || std::strcmp(value(), hint) != 0) type(FL_SECRET_INPUT);
    Custom_Input::draw();
}
