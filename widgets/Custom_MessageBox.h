#pragma once
// A toast: a kind icon, its text, a close button and, for a long text, an
// arrow that expands the toast to show more of the text.

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include <ctime>
#include <string>

#include "Custom_Button.h"

enum MSGTYPES { MSG_SUCCESS = 400, MSG_INFO = 401, MSG_WARN = 402, MSG_ERROR = 403 };

class Custom_MessageBox : public Fl_Group {
public:
    Custom_MessageBox(int x, int y, int w, int h, const char* label);
    Custom_MessageBox(const Custom_MessageBox&) = delete;
    Custom_MessageBox& operator=(const Custom_MessageBox&) = delete;

    void addmessage(const char* text);
    void truncateText(const char* text);
    void seticon(const char* path);
    void setCloseCallback(Fl_Callback* callback, void* data);
    void setmessagetype(MSGTYPES type) { messagetype = type; }
    MSGTYPES getmessagetype() const { return messagetype; }
    time_t getcreatetime() const { return createtime; }
    void setBorderColor(Fl_Color color) { bordercolor = color; }
    void update_position(int x, int y, int w, int h);
    void resizeposition();
    void setLeftArrow();
    void setRightArrow();
    void redrawtheme();

    static void leftarrowcallback(Fl_Widget* arrow, void* toast);
    static void rightarrowcallback(Fl_Widget* arrow, void* toast);

    Custom_Button* closebutton;
    Custom_Button* iconbutton = nullptr;
    Custom_Button* leftarrow;
    Custom_Button* rightarrow;
    Fl_Box* textbox;
    Fl_Box* framebox;

protected:
    // Hides and forgets the toast, then destroys it once the event is handled;
    // logs dequeText just before the service forgets it, when given.
    void closeToast(const char* dequeText);

private:
    Custom_Button* makeButton(int x, int y, const std::string& icon, const char* tip);
    // Expands or collapses the toast to the given height.
    void changeHeight(int height);

    Fl_Color bordercolor;
    time_t createtime;
    MSGTYPES messagetype = MSG_INFO;
    std::string fulltext;
    int position_x, position_y, position_w, position_h;
};
