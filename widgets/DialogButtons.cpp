#include "DialogButtons.h"

#include "Themes.h"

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
