#pragma once
// Where the password and question dialogs open: 610 px left of the pointer,
// at its height, kept inside the work area of the screen under the pointer.

class Fl_Window;

void placeNearPointer(Fl_Window* window);
