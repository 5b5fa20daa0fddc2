#pragma once
// Fixtures for the connection manager: a fresh HOME and USER, and the
// connection page's row area.

#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>

#include <string>

#include "ConfigManager.h"
#include "TestSupport.h"

namespace testsupport {

// Points HOME at a fresh directory and USER at `user` until destroyed.
class ManagerHome {
public:
    explicit ManagerHome(const std::string& user = "tester");
    ~ManagerHome();
    ManagerHome(const ManagerHome&) = delete;
    ManagerHome& operator=(const ManagerHome&) = delete;

    const std::string& home() const { return dir_.path(); }
    const std::string& user() const { return user_; }
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string configDir() const { return home() + "/.vireo-ide-remote/"; }
    std::string connectionFile() const { return configDir() + "remote-config"; }
    std::string settingsFile() const { return configDir() + ".config"; }
    ConfigManager* manager() const { return ConfigManager::getInstance(true); }

private:
    TempDir dir_;
    std::string user_;
    std::string savedHome_, savedUser_;
    bool hadHome_, hadUser_;
};

// Rows are themed widgets: selects the dark theme unless one is selected.
void useRowTheme();

// A main-window-sized window with the page's 917 x 540 scroll area at
// (51, 77), given to the manager with the page origin (51, 37). The row list
// starts and ends empty.
class RowArea {
public:
    RowArea();
    ~RowArea();
    RowArea(const RowArea&) = delete;
    RowArea& operator=(const RowArea&) = delete;

    Fl_Window* window;
    Fl_Scroll* scroll;
};

}  // namespace testsupport
