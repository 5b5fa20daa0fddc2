/*
 * Builds themed widgets shared by dialogs: OK and cancel buttons of one 68x28 style, an icon and
 * message pair for warnings, and a wrapper that fits text to a box's width. Each widget is made
 * with new, so it joins whatever group is current at the call.
 */
#include "DialogButtons.h"

#include "TextWrap.h"
#include "Themes.h"

#include <FL/fl_draw.H>

namespace {
Custom_BorderButton* makeButton(int x, int y, const char* label, Fl_Color background, Fl_Color border,
                                Fl_Color hover, Fl_Color hoverLabel, Fl_Color normalLabel) {
    auto* button = new Custom_BorderButton(x, y, 68, 28, background, border);
    button->box(FL_FLAT_BOX);
    button->setforeg_color(hover);
    button->setforelabel_color(hoverLabel);
    button->labelcolor(normalLabel);
    button->label(label);
    button->labelfont(FL_HELVETICA_BOLD);
    button->labelsize(13);
    return button;
}
}  // namespace

// Differs from makeCancelButton only in the theme colours it passes.
Custom_BorderButton* makeOkButton(int x, int y, const char* label) {
    const PlusTheme& theme = *CurrentTheme;
    return makeButton(x, y, label, theme.ok_button, theme.ok_button_border, theme.ok_button_hover,
                      theme.ok_button_hover_label, theme.ok_button_label);
}

Custom_BorderButton* makeCancelButton(int x, int y, const char* label) {
    const PlusTheme& theme = *CurrentTheme;
    return makeButton(x, y, label, theme.cancel_button, theme.cancel_button_border, theme.cancel_button_hover,
                      theme.cancel_button_hover_label, theme.cancel_button_label);
}

WarningMessage makeWarningMessage(int y, int w, int h) {
    const PlusTheme& theme = *CurrentTheme;
    auto* icon = new Custom_Button(24, y, 20, 18, theme.window_bg);
    icon->box(FL_FLAT_BOX);
    icon->set_bgiconpath("./images/warning_window.png", 0, 0);
    icon->seticon();
    // The message starts at x 54, 10 right of the 20-wide icon at 24, and one pixel lower than the
    // icon.
    auto* message = new Fl_Box(54, y + 1, w, h);
    message->align(FL_ALIGN_TOP | FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    message->labelcolor(theme.text_color);
    message->labelfont(FL_HELVETICA_BOLD);
    message->labelsize(12);
    return {icon, message};
}

std::string wrapToBox(const Fl_Box* box, const std::string& text, int lines) {
    // The font is set first so that fl_width in the lambda measures each run in the box's own
    // label font and size.
    fl_font(box->labelfont(), box->labelsize());
    return wrapMessageText(text, box->w(), lines, [](const std::string& run) {
        return fl_width(run.c_str(), static_cast<int>(run.size()));
    });
}
