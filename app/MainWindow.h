#pragma once
// The one top-level window: the sidebar with its two page buttons, the
// connection page and the settings page, and the message service.

#include <FL/Fl_Group.H>

#include "Custom_Button.h"
#include "Custom_Window.h"
#include "MainPage.h"
#include "SetPage.h"

class MainWindow : public Custom_Window {
public:
    MainWindow(int w, int h, int titlebar_h, int button_size, const char* title);
    ~MainWindow() override;

    // True when the close button must hide and destroy the window.
    bool CloseOrMini();
    void redrawtheme();

    static void MenuCallback(Fl_Widget* widget, void* window);
    static void closeCallback(Fl_Widget* widget, void* window);
    static void refreshwindow(Fl_Widget* widget, void* window);

    // Run by the destructor before any child goes: start-up ends the process
    // there, so nothing still running reaches the gone page, rows or toasts.
    static void (*whenDestroyed)();

    Custom_Button* managebutton;
    Custom_Button* setbutton;
    Fl_Group* menugroup;
    MainPage* connectpage;
    SetPage* settingspage;

private:
    Custom_Button* pageButton(int y, const char* icon, int iconH, const char* tip);
    void selectPage(Custom_Button* pressed);
};

extern MainWindow* _win;
