#pragma once
// The borderless top-level window of every window of the program: it draws
// its own title bar, keeps its task-bar entry and moves when its body is
// dragged.

#include "Custom_Button.h"
#include "Custom_Group.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

#include <string>

class Custom_Window : public Fl_Window {
public:
    // title becomes the window's own label by reference: the caller keeps it.
    Custom_Window(int w, int h, int titlebar_h, int button_size, const char* title);

    void setMiniButton();
    void setIcon(std::string path);
    void setCloseCallback(Fl_Callback* cb, void* data);
    // Kept by reference: the caller keeps text valid.
    void UpdateTitle(const char* text);
    void redrawtheme();

    int handle(int event) override;
    void show() override;

    static void closeButtonCallback(Fl_Widget* widget, void* window);
    static void minimizeButtonCallback(Fl_Widget* widget, void* window);

private:
    // Escape and the window manager's close run what the close button runs.
    static void windowCloseCallback(Fl_Widget* widget, void* window);

    // A flat title-bar button in window_bg, without a focus box.
    Custom_Button* titleButton(int x, int size);
    void setWindowIcon();
    int handlePush();

    Custom_Button* closeButton_ = nullptr;
    Custom_Button* miniButton_ = nullptr;
    Custom_Button* iconButton_ = nullptr;
    Custom_Group* titleGroup_ = nullptr;
    Fl_Box* titleBox_ = nullptr;
    bool dragging = false;
    int buttonSize_;
    int titlebarHeight_;
};
