/*
 * ManagerHome saves HOME and USER, points them at its temporary directory and user, and restores
 * them when destroyed. RowArea builds the page window and hands its scroll area to the
 * ConfigManager singleton.
 */
#include "ManagerHome.h"

#include "Themes.h"

#include <cstdlib>

#include "TableItem.h"

namespace testsupport {

namespace {
bool saveVariable(const char* name, std::string& saved) {
    const char* value = std::getenv(name);
    if (value != nullptr) saved = value;
    return value != nullptr;
}

void restoreVariable(const char* name, bool had, const std::string& saved) {
    if (had) {
        setenv(name, saved.c_str(), 1);
    } else {
        unsetenv(name);
    }
}
}  // namespace

ManagerHome::ManagerHome(const std::string& user)
    : user_(user), hadHome_(saveVariable("HOME", savedHome_)), hadUser_(saveVariable("USER", savedUser_)) {
    setenv("HOME", home().c_str(), 1);
    setenv("USER", user_.c_str(), 1);
}

ManagerHome::~ManagerHome() {
    restoreVariable("HOME", hadHome_, savedHome_);
    restoreVariable("USER", hadUser_, savedUser_);
}

void useRowTheme() {
    if (CurrentTheme != nullptr) return;
    initialize_themes();
    select_theme("Dark");
}

RowArea::RowArea() {
    useRowTheme();
    ItemLists.clear();
    window = new Fl_Window(968, 650);
    scroll = new Fl_Scroll(51, 77, 917, 540);
    scroll->end();
    window->end();
    ConfigManager::getInstance(true)->SetScrollArea(51, 37, scroll);
}

RowArea::~RowArea() {
    ItemLists.clear();
    // The manager lets go of the scroll before the window that owns it is deleted.
    ConfigManager::getInstance(true)->SetScrollArea(0, 0, nullptr);
    delete window;
}

}  // namespace testsupport
