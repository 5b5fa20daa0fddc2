// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Window.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdio>
#include <string>

#include "Custom_Window.h"
#include "GuiEvents.h"
#include "PrivateDisplay.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

std::string hexId(Window xid) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(xid));
    return text;
}

std::string wmState(Window xid) {
    return shell("xprop -id " + hexId(xid) + " _NET_WM_STATE WM_STATE; xprop -root _NET_CLIENT_LIST");
}

// The window manager lists the windows it manages; a task bar shows those
// that do not ask to be skipped.
bool hasTaskbarEntry(Window xid) {
    const bool managed = shell("xprop -root _NET_CLIENT_LIST").find(hexId(xid)) != std::string::npos;
    return managed && wmState(xid).find("_NET_WM_STATE_SKIP_TASKBAR") == std::string::npos;
}

bool eventuallyHasTaskbarEntry(Window xid) {
    for (int i = 0; i < 60; ++i) {
        if (hasTaskbarEntry(xid)) return true;
        runLoop(0.05);
    }
    return false;
}

struct MenuLook {
    bool seen = false;
    bool entry = true;
};

void inspectOpenMenu(void* data) {
    auto* look = static_cast<MenuLook*>(data);
    for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
        if (dynamic_cast<Fl_Menu_Window*>(w) == nullptr) continue;
        look->seen = true;
        look->entry = hasTaskbarEntry(fl_xid(w));
        // Closes the menu as an Escape key would.
        Fl::e_keysym = FL_Escape;
        Fl::handle(FL_KEYBOARD, w);
        return;
    }
    Fl::repeat_timeout(0.05, inspectOpenMenu, data);
}

}  // namespace

TEST(Taskbar, BorderlessCustomWindowHasAnEntryAndMenusHaveNone) {
    PrivateDisplay display;
    startGui("Dark");

    // Without a window manager the property itself is cleared.
    {
        Custom_Window plain(400, 300, 40, 20, "plain");
        plain.end();
        showWindow(&plain);
        EXPECT_EQ(wmState(fl_xid(&plain)).find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos)
            << wmState(fl_xid(&plain));
    }

    display.startWindowManager();
    Custom_Window window(400, 300, 40, 20, "Vireo-IDE Web Client");
    auto* menu = new Fl_Menu_Button(50, 100, 120, 28, "menu");
    menu->add("one");
    menu->add("two");
    window.end();
    showWindow(&window);
    EXPECT_TRUE(eventuallyHasTaskbarEntry(fl_xid(&window))) << wmState(fl_xid(&window));

    // Hidden and shown again, the window gets a new X window.
    window.hide();
    runLoop(0.1);
    showWindow(&window);
    EXPECT_TRUE(eventuallyHasTaskbarEntry(fl_xid(&window))) << wmState(fl_xid(&window));

    MenuLook look;
    Fl::add_timeout(0.3, inspectOpenMenu, &look);
    menu->popup();
    EXPECT_TRUE(look.seen);
    EXPECT_FALSE(look.entry);
    window.hide();
    Fl::flush();
}
