#pragma once
// The toasts a page shows, for the main window's page and for tests of the
// other windows, which get a page of their own with the message service.

#include <FL/Fl_Group.H>

#include <string>
#include <vector>

namespace testsupport {

// "ERROR ", "WARN ", "INFO " or "SUCCESS " and the text of each toast shown
// on page, oldest first.
std::vector<std::string> toastsOn(Fl_Group* page);
// The texts alone.
std::vector<std::string> toastTextsOn(Fl_Group* page);
// Closes every toast shown on page.
void clearToastsOn(Fl_Group* page);

// The message service on a page of a hidden window, made on the first call
// (the service is one per process): for windows that are not the main one.
Fl_Group* toastPage();

}  // namespace testsupport
