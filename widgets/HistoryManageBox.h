#pragma once
// The history panel: error toasts and the toasts trimmed from the page,
// under a header with a hide button, or "无新通知" when it holds none.

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include "Custom_Button.h"
#include "Custom_Group.h"

class HistoryManageBox : public Fl_Group {
public:
    HistoryManageBox(int x, int y, int w, int h, const char* label);
    HistoryManageBox(const HistoryManageBox&) = delete;
    HistoryManageBox& operator=(const HistoryManageBox&) = delete;

    void resize(int x, int y, int w, int h) override;
    void msgshow() { emptylabel->show(); }
    void msghide() { emptylabel->hide(); }
    void redrawtheme();

    static void hideboxcallback(Fl_Widget* button, void* panel);

    Custom_Group* headerbar;
    Custom_Button* hidebutton;
    Fl_Box* emptylabel;
};
