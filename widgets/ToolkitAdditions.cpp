/*
 * Gives FLTK windows X11 behaviour through the display FLTK already holds, either by reading and
 * rewriting a window's _NET_WM_STATE property or by sending EWMH client messages to the root
 * window. A step that cannot finish yet is tried once at once, then again by a timer every 0.1 s,
 * up to 50 times. A widget tracker holds the window, so a deleted window ends the polling. The
 * tooltip and scroll-bar helpers only pass colours and box types on to FLTK's own objects.
 */
#include "ToolkitAdditions.h"

#include <FL/Fl.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <array>
#include <vector>

namespace {

// How often, 0.1 s apart, a window is looked at until its window manager
// has taken it as wanted.
constexpr int WINDOW_CHECKS = 50;
constexpr double WINDOW_CHECK_INTERVAL = 0.1;

Atom atom(const char* name) { return XInternAtom(fl_display, name, False); }

// Reads up to 1024 atoms of the property; returns an empty list when the property is missing, has
// another type, or is not 32-bit.
std::vector<Atom> atomList(Window xid, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(fl_display, xid, property, 0, 1024, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_ATOM && format == 32) {
            const auto* values = reinterpret_cast<const Atom*>(data);
            atoms.assign(values, values + count);
        }
        XFree(data);
    }
    return atoms;
}

bool hasSkipState(Window xid) {
    const Atom skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
    for (Atom a : atomList(xid, atom("_NET_WM_STATE"))) {
        if (a == skip) return true;
    }
    return false;
}

// A window manager marks the windows it manages with WM_STATE.
bool isManaged(Window xid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom wmState = atom("WM_STATE");
    // The returned type equals WM_STATE only when the property exists with that type; an absent
    // property gives None, so the window counts as unmanaged.
    if (XGetWindowProperty(fl_display, xid, wmState, 0, 2, False, wmState, &type, &format, &count,
                           &after, &data) != Success) {
        return false;
    }
    if (data != nullptr) XFree(data);
    return type == wmState;
}

// Before the window manager reads the property, the property itself counts.
void stripSkipState(Window xid) {
    const Atom state = atom("_NET_WM_STATE");
    const Atom skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
    std::vector<Atom> kept;
    for (Atom a : atomList(xid, state)) {
        if (a != skip) kept.push_back(a);
    }
    // Replaces the whole property; when the skip state was its only atom, an empty property is
    // left.
    XChangeProperty(fl_display, xid, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kept.data()),
                    static_cast<int>(kept.size()));
}

// An EWMH request about a managed window to its window manager.
void sendToWindowManager(Window xid, const char* message, const std::array<long, 4>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = atom(message);
    event.xclient.format = 32;
    // Copies four values; the fifth slot stays zero from the value-initialised event.
    for (size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
    // EWMH requests go to the root window with these masks so that the window manager, not the
    // client window, receives them.
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Remove the state; the last 1 says the request comes from an ordinary application.
void requestStateRemoval(Window xid) {
    // The leading 0 is the EWMH remove action.
    sendToWindowManager(xid, "_NET_WM_STATE", {0, static_cast<long>(atom("_NET_WM_STATE_SKIP_TASKBAR")), 0, 1});
}

// True when nothing is left to do for the window.
bool settleTaskbarEntry(Fl_Window* window) {
    const Window xid = fl_xid(window);
    // A window with no X window has nothing to settle, so polling stops.
    if (xid == 0) return true;
    const bool managed = isManaged(xid);
    const bool skipped = hasSkipState(xid);
    // An unmanaged window without the state returns false and is checked again, in case the state
    // appears before the window manager maps it.
    if (managed && !skipped) return true;
    if (managed) {
        requestStateRemoval(xid);
    } else if (skipped) {
        stripSkipState(xid);
    }
    // Flushes so the request or property change reaches the server before the next timer check.
    XFlush(fl_display);
    return false;
}

// True once the request is made, or when the window is gone.
bool requestActivation(Fl_Window* window) {
    const Window xid = fl_xid(window);
    if (xid == 0) return true;
    // Returning false keeps the timer polling until the window manager sets WM_STATE.
    if (!isManaged(xid)) return false;
    // From an ordinary application, at no particular time.
    sendToWindowManager(xid, "_NET_ACTIVE_WINDOW", {1, CurrentTime, 0, 0});
    XFlush(fl_display);
    return true;
}

// settle is true when nothing is left to do for the window.
using WindowSettle = bool (*)(Fl_Window*);

struct WindowCheck {
    WindowCheck(Fl_Window* w, WindowSettle s) : window(w), settle(s) {}
    Fl_Widget_Tracker window;
    WindowSettle settle;
    int checksLeft = WINDOW_CHECKS;
};

void checkWindow(void* data) {
    auto* check = static_cast<WindowCheck*>(data);
    auto* window = static_cast<Fl_Window*>(check->window.widget());
    // Any of three conditions ends the polling. These are a deleted window, a finished step, or
    // the last check. Starting from 50, the fiftieth timer call brings checksLeft to 0, so polling
    // stops about 5 s after it began.
    if (window == nullptr || check->settle(window) || --check->checksLeft == 0) {
        delete check;
        return;
    }
    // repeat_timeout counts from the time this call was due, so the checks stay 0.1 s apart.
    Fl::repeat_timeout(WINDOW_CHECK_INTERVAL, checkWindow, check);
}

void settleUntilDone(Fl_Window* window, WindowSettle settle) {
    if (settle(window)) return;
    // The heap record belongs to the timer chain; checkWindow deletes it on every exit path.
    Fl::add_timeout(WINDOW_CHECK_INTERVAL, checkWindow, new WindowCheck(window, settle));
}

template <typename Apply>
void forScrollbars(Fl_Scroll& scroll, int which, Apply apply) {
    // Both bars are reached for 3, one for 1 or 2, and none for anything else.
    if (which == 1 || which == 3) apply(scroll.hscrollbar);
    if (which == 2 || which == 3) apply(scroll.scrollbar);
}

}  // namespace

void fl_keep_taskbar_entry(Fl_Window* window) { settleUntilDone(window, settleTaskbarEntry); }

void fl_activate_when_managed(Fl_Window* window) { settleUntilDone(window, requestActivation); }

void fl_set_tooltip_color(Fl_Color color) { Fl_Tooltip::color(color); }

void fl_set_tooltip_textcolor(Fl_Color color) { Fl_Tooltip::textcolor(color); }

void fl_scrollbar_color(Fl_Scroll& scroll, int which, Fl_Color color) {
    forScrollbars(scroll, which, [color](Fl_Scrollbar& bar) { bar.color(color); });
}

void fl_scrollbarselection_color(Fl_Scroll& scroll, int which, Fl_Color color) {
    forScrollbars(scroll, which, [color](Fl_Scrollbar& bar) { bar.selection_color(color); });
}

void fl_scrollbarlabelcolor(Fl_Scroll& scroll, int which, Fl_Color color) {
    forScrollbars(scroll, which, [color](Fl_Scrollbar& bar) { bar.labelcolor(color); });
}

void fl_scrollbarslider_type(Fl_Scroll& scroll, int which, Fl_Boxtype type) {
    forScrollbars(scroll, which, [type](Fl_Scrollbar& bar) { bar.slider(type); });
}
