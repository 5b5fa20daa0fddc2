/*
 * Builds a question dialog with a warning icon, a message and three answer buttons. All three
 * buttons share ButtonCallabck, which records the pressed button's index in ret_val and hides the
 * window. Closing the window any other way only hides it, so ret_val keeps CHOICE_CLOSED.
 * custom_fl_choice builds one dialog, labels or hides each button, packs the visible ones to the
 * right, then runs a nested event loop until the window is hidden and returns answer().
 */
#include "Custom_Choice.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <memory>
#include <string>

#include "DialogButtons.h"
#include "DialogPlacement.h"
#include "Logger.h"
#include "TextWrap.h"
#include "Themes.h"

namespace {
// Visible buttons are packed from this x leftward, one step of BUTTON_SPACING each.
constexpr int RIGHTMOST_BUTTON_X = 310;
constexpr int BUTTON_SPACING = 100;
}  // namespace

Custom_Choice::Custom_Choice(int w, int h, int titlebar_h, int button_size, const char* title)
    : Custom_Window(w, h, titlebar_h, button_size, title) {
    const PlusTheme& theme = *CurrentTheme;
    color(theme.window_bg);
    const WarningMessage warning = makeWarningMessage(40, 300, 70);
    iconbutton = warning.icon;
    msgbox = warning.message;
    // These starting places equal the packed layout when all three buttons are shown.
    button0 = makeOkButton(310, 128, nullptr);
    button1 = makeCancelButton(210, 128, nullptr);
    button2 = makeCancelButton(110, 128, nullptr);
    for (Custom_BorderButton* answer : {button0, button1, button2}) answer->callback(ButtonCallabck, this);
    end();
    // The title-bar close button and Escape close without an answer.
    setCloseCallback(CloseCallabck, this);
    callback(CloseCallabck, this);
}

// Out-of-range indexes give null, which every caller here checks, so a bad index is ignored.
Custom_BorderButton* Custom_Choice::button(int which) const {
    switch (which) {
    case 0:
        return button0;
    case 1:
        return button1;
    case 2:
        return button2;
    default:
        return nullptr;
    }
}

void Custom_Choice::set_confirm_msg(const char* message) { truncateText(message); }

void Custom_Choice::setbuttonlabel(int which, const char* text) {
    if (Custom_BorderButton* answer = button(which)) answer->label(text);
}

void Custom_Choice::buttonhide(int which) {
    if (Custom_BorderButton* answer = button(which)) answer->hide();
}

void Custom_Choice::buttonshow(int which) {
    if (Custom_BorderButton* answer = button(which)) answer->show();
}

void Custom_Choice::updateposition() {
    int offset = 0;
    for (Custom_BorderButton* answer : {button0, button1, button2}) {
        if (!answer->visible()) continue;
        // With button1 hidden, button0 stays at 310 and button2 moves to 210, closing the gap.
        answer->position(RIGHTMOST_BUTTON_X - offset, answer->y());
        offset += BUTTON_SPACING;
    }
}

void Custom_Choice::truncateText(const char* message) {
    const std::string text(message);
    // The font is set first, so fl_height() measures the label's own font.
    fl_font(msgbox->labelfont(), msgbox->labelsize());
    // Box height divided by line height, with the divisor kept at least 1: a 70 px box with 14 px
    // lines holds 5 lines.
    const int lines = msgbox->h() / std::max(1, fl_height());
    const std::string label = wrapToBox(msgbox, text, lines);
    msgbox->copy_label(label.c_str());
    loggerError(text);
}

void Custom_Choice::setretvalue(Custom_BorderButton* pressed) {
    for (int which = 0; which < 3; ++which) {
        // A widget that is not one of the three leaves ret_val unchanged.
        if (button(which) == pressed) ret_val = which;
    }
}

void Custom_Choice::resetstat() {
    button0->color(CurrentTheme->ok_button);
    button1->color(CurrentTheme->cancel_button);
    button2->color(CurrentTheme->cancel_button);
}

void Custom_Choice::ButtonCallabck(Fl_Widget* button, void* window) {
    auto* self = static_cast<Custom_Choice*>(window);
    self->setretvalue(static_cast<Custom_BorderButton*>(button));
    // Hiding ends the wait loop in custom_fl_choice.
    self->hide();
}

void Custom_Choice::CloseCallabck(Fl_Widget*, void* window) { static_cast<Custom_Choice*>(window)->hide(); }

int custom_fl_choice(const char* title, const char* message, const char* b0, const char* b1,
                     const char* b2) {
    // Owned by the unique_ptr, the window is destroyed when the function returns, so button label
    // texts kept by reference need only outlive this call.
    std::unique_ptr<Custom_Choice> window(new Custom_Choice(400, 188, 40, 20, ""));
    placeNearPointer(window.get());
    if (title != nullptr) window->UpdateTitle(title);
    if (message != nullptr) window->set_confirm_msg(message);
    const char* texts[] = {b0, b1, b2};
    for (int which = 0; which < 3; ++which) {
        if (texts[which] != nullptr) {
            window->setbuttonlabel(which, texts[which]);
        } else {
            window->buttonhide(which);
        }
    }
    // Runs after the hides, since packing skips the buttons that are not visible.
    window->updateposition();
    window->show();
    while (window->shown()) Fl::wait();
    // The answer is read before the unique_ptr destroys the window.
    return window->answer();
}
