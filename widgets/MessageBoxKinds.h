/*
 * Declares four Custom_MessageBox subclasses that differ only in icon, message type and close
 * callback. Each callback takes the toast as its data pointer and ignores the button.
 */
#pragma once
// The four kinds of toast: each shows its kind's icon and closes itself.

#include "Custom_MessageBox.h"

class Success_MessageBox : public Custom_MessageBox {
public:
    Success_MessageBox(int x, int y, int w, int h, const char* label);
    // The callback is static so it fits Fl_Callback.
    static void closecallback(Fl_Widget* button, void* toast);
};

class Info_MessageBox : public Custom_MessageBox {
public:
    Info_MessageBox(int x, int y, int w, int h, const char* label);
    static void closecallback(Fl_Widget* button, void* toast);
};

class Warn_MessageBox : public Custom_MessageBox {
public:
    Warn_MessageBox(int x, int y, int w, int h, const char* label);
    static void closecallback(Fl_Widget* button, void* toast);
};

class Error_MessageBox : public Custom_MessageBox {
public:
    Error_MessageBox(int x, int y, int w, int h, const char* label);
    static void closecallback(Fl_Widget* button, void* toast);
};
