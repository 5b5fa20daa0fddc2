#pragma once
// What the widget kit needs from FLTK beyond its public interface, reached
// from outside the toolkit: the task-bar entry of a borderless window, its
// activation, the tooltip colours, and the colours of a scroll area's own scroll bars.

#include <FL/Enumerations.H>

class Fl_Scroll;
class Fl_Window;

// FLTK marks every borderless top-level window _NET_WM_STATE_SKIP_TASKBAR;
// this takes the state away again once the window's X window exists: from
// the property while the window manager has not read it yet, and by the
// window manager's _NET_WM_STATE request once it manages the window.
void fl_keep_taskbar_entry(Fl_Window* window);

// Asks the window manager, once it manages the shown window, to give it the
// X focus: one that does not focus a new window leaves the X focus on the
// window clicked last, where the toolkit's next change of focus (a widget
// hidden there) takes the keyboard focus from the new window.
void fl_activate_when_managed(Fl_Window* window);

// The one pair of tooltip colours of the program.
void fl_set_tooltip_color(Fl_Color color);
void fl_set_tooltip_textcolor(Fl_Color color);

// On the scroll area's own scroll bars: which is 1 for the horizontal bar,
// 2 for the vertical one, 3 for both; any other value changes nothing.
void fl_scrollbar_color(Fl_Scroll& scroll, int which, Fl_Color color);
void fl_scrollbarselection_color(Fl_Scroll& scroll, int which, Fl_Color color);
void fl_scrollbarlabelcolor(Fl_Scroll& scroll, int which, Fl_Color color);
void fl_scrollbarslider_type(Fl_Scroll& scroll, int which, Fl_Boxtype type);
