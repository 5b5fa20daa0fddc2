/*
 * Finds the widgets of a shown FLTK window the way a user sees them, by label, input hint or
 * position beside a label, and drives them with synthetic events. Every lookup walks the whole
 * widget tree depth first in child order through collect, so "nth" and "first" follow building
 * order. The typing helpers click a field, select its whole contents, and replace them with key or
 * paste events.
 */
#include "FormWidgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Custom_Input.h"
#include "Custom_Spinner.h"
#include "DialogDriver.h"
#include "GuiEvents.h"

namespace testsupport {

namespace {
void collect(Fl_Group* group, const std::function<bool(Fl_Widget*)>& match, std::vector<Fl_Widget*>& found) {
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        if (match(child)) found.push_back(child);
        // Descends after testing the child, so a group is listed before its own children.
        if (Fl_Group* inner = child->as_group()) collect(inner, match, found);
    }
}

std::vector<Fl_Widget*> matching(Fl_Window* window, const std::function<bool(Fl_Widget*)>& match) {
    std::vector<Fl_Widget*> found;
    collect(window, match, found);
    return found;
}
}  // namespace

Fl_Widget* labelled(Fl_Window* window, const std::string& text, int nth) {
    auto found = matching(window, [&](Fl_Widget* w) { return w->label() != nullptr && text == w->label(); });
    // nth counts from 0. With two widgets labelled "OK", nth 1 gives the second in tree order and
    // nth 2 gives null.
    return nth < static_cast<int>(found.size()) ? found[nth] : nullptr;
}

Custom_Input* fieldWithHint(Fl_Window* window, const char* hint) {
    auto found = matching(window, [&](Fl_Widget* w) {
        auto* input = dynamic_cast<Custom_Input*>(w);
        return input != nullptr && input->gethint() != nullptr && std::strcmp(input->gethint(), hint) == 0 &&
               dynamic_cast<Custom_Spinner*>(input->parent()) == nullptr;
    });
    return found.empty() ? nullptr : static_cast<Custom_Input*>(found.front());
}

Fl_Widget* besideLabel(Fl_Window* window, const std::string& text) {
    Fl_Widget* label = labelled(window, text);
    if (label == nullptr) return nullptr;
    // A candidate must start right of the label's right edge and span the label's vertical middle,
    // and the leftmost candidate wins. For example, a label at y 10 with height 20 has middle 20,
    // so a control from y 15 to 40 qualifies.
    const int middle = label->y() + label->h() / 2;
    Fl_Widget* nearest = nullptr;
    for (Fl_Widget* w : matching(window, [&](Fl_Widget* w) {
             return w->parent() == label->parent() && w->x() > label->x() + label->w() && w->y() <= middle &&
                    w->y() + w->h() >= middle;
         })) {
        if (nearest == nullptr || w->x() < nearest->x()) nearest = w;
    }
    return nearest;
}

Custom_Spinner* spinnerBeside(Fl_Window* window, const std::string& text) {
    return dynamic_cast<Custom_Spinner*>(besideLabel(window, text));
}

Fl_Choice* choice(Fl_Window* window) {
    auto found = matching(window, [](Fl_Widget* w) { return dynamic_cast<Fl_Choice*>(w) != nullptr; });
    return found.empty() ? nullptr : static_cast<Fl_Choice*>(found.front());
}

// The tip is a visible, labelled box whose top-left corner sits exactly at the field's bottom-left
// corner.
std::string tipUnder(Custom_Input* field) {
    auto found = matching(field->window(), [&](Fl_Widget* w) {
        return w->visible() && w->x() == field->x() && w->y() == field->y() + field->h() &&
               dynamic_cast<Fl_Box*>(w) != nullptr && w->label() != nullptr;
    });
    return found.empty() ? "" : found.front()->label();
}

void typeInto(Custom_Input* field, const std::string& text) {
    click(field);
    // Selecting 0 to size and pressing BackSpace empties the field, so the typed text replaces the
    // old contents rather than being added to them.
    field->position(0, field->size());
    key(field->window(), FL_BackSpace);
    typeText(field->window(), text);
}

void typeInto(Custom_Spinner* spinner, const std::string& text) {
    // Child 0 of the spinner is the input that receives the text. Enter is then sent to the
    // spinner's window.
    typeInto(static_cast<Custom_Input*>(spinner->child(0)), text);
    key(spinner->window(), FL_Enter);
}

void pasteInto(Custom_Input* field, const std::string& text) {
    click(field);
    field->position(0, field->size());
    // Static storage keeps the text alive after return, because Fl::e_text still points at it.
    static std::string pasted;
    pasted = text;
    Fl::e_text = const_cast<char*>(pasted.c_str());
    Fl::e_length = static_cast<int>(pasted.size());
    // FL_PASTE goes to whichever widget has focus, which is the field the click above focused.
    Fl::focus()->handle(FL_PASTE);
}

void clickLabelled(Fl_Window* window, const std::string& text, int nth) {
    Fl_Widget* widget = labelled(window, text, nth);
    ASSERT_NE(widget, nullptr) << text;
    click(widget);
    // A person's next action comes after the redraw, which switches tab pages.
    drawNow(window);
}

void pick(Fl_Choice* choice, int item) {
    // Setting value does not run the callback, so the callback is called directly, as a menu pick
    // would do.
    choice->value(item);
    choice->do_callback();
}

}  // namespace testsupport
