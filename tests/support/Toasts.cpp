/*
 * Finds the message boxes a page's message service has placed on it, so tests can read or close
 * them. shownToasts walks only the page's direct children and keeps the visible Custom_MessageBox
 * ones in child order. The two readers build their strings from that list. clearToastsOn clicks
 * each close button and then lets FLTK run briefly. toastPage builds a never-shown window with one
 * group, once per process, and points the global msgserver at that group.
 */
#include "Toasts.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include "Custom_MessageBox.h"
#include "GuiEvents.h"
#include "MessageService.h"

namespace testsupport {

namespace {
std::vector<Custom_MessageBox*> shownToasts(Fl_Group* page) {
    std::vector<Custom_MessageBox*> toasts;
    for (int i = 0; i < page->children(); ++i) {
        auto* toast = dynamic_cast<Custom_MessageBox*>(page->child(i));
        if (toast != nullptr && toast->visible()) toasts.push_back(toast);
    }
    return toasts;
}

// A toast whose text box has no label reads as an empty string, so std::string is never built from
// null.
std::string textOf(Custom_MessageBox* toast) { return toast->textbox->label() ? toast->textbox->label() : ""; }

// Any message type other than these three reads as "INFO ".
const char* kindOf(Custom_MessageBox* toast) {
    switch (toast->getmessagetype()) {
        case MSG_ERROR: return "ERROR ";
        case MSG_WARN: return "WARN ";
        case MSG_SUCCESS: return "SUCCESS ";
        default: return "INFO ";
    }
}
}  // namespace

std::vector<std::string> toastsOn(Fl_Group* page) {
    std::vector<std::string> texts;
    for (Custom_MessageBox* toast : shownToasts(page)) texts.push_back(kindOf(toast) + textOf(toast));
    return texts;
}

std::vector<std::string> toastTextsOn(Fl_Group* page) {
    std::vector<std::string> texts;
    for (Custom_MessageBox* toast : shownToasts(page)) texts.push_back(textOf(toast));
    return texts;
}

void clearToastsOn(Fl_Group* page) {
    for (Custom_MessageBox* toast : shownToasts(page)) click(toast->closebutton);
    // Lets FLTK handle pending events for a short time, so the close clicks take effect before the
    // caller looks at the page again.
    Fl::wait(0.01);
}

Fl_Group* toastPage() {
    // The static lambda runs on the first call only, so msgserver is assigned once and every later
    // call returns the same group.
    static Fl_Group* page = [] {
        auto* window = new Fl_Double_Window(968, 650);
        auto* group = new Fl_Group(0, 0, 968, 650);
        group->end();
        window->end();
        msgserver = MessageService::getInstance(928, 620, 330, 40, group);
        return group;
    }();
    return page;
}

}  // namespace testsupport
