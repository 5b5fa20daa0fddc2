/*
 * Keeps a row of tab buttons, where tabs_[i] stands for the group's i-th child page. Each draw
 * picks the first tab when none is current, shows only that tab's page and draws the underline row
 * over the children. A tab click moves to its page only after currentPageFilled finds every
 * checked field of the current page filled.
 */
#include "Custom_Tabs.h"

#include "Custom_Input.h"
#include "Logger.h"
#include "Themes.h"

#include <FL/fl_draw.H>

#include <cstring>

Custom_Tabs::Custom_Tabs(int x, int y, int w, int h, const char* label)
    : Fl_Group(x, y, w, h, label) {}

void Custom_Tabs::add(Fl_Widget* page) {
    const int n = static_cast<int>(tabs_.size());
    // With the default sizes, tab n sits at x()+10+n*86 (10, 96, 182, and so on), 10 below the
    // top.
    auto* tab = new Custom_Button(x() + spacing_ + n * (tabWidth_ + spacing_), y() + spacing_,
                                  tabWidth_, tabHeight_, CurrentTheme->tab_button);
    tab->labelcolor(CurrentTheme->tab_label);
    // The page's label is reset below, which frees it when it was copied.
    tab->copy_label(page->label());
    tabs_.push_back(tab);
    tab->callback(tab_callback, this);
    page->label("");
    redraw();
}

void Custom_Tabs::reset_stat() {
    // Fewer than two tabs leave nothing to switch to, and a first tab that is already current
    // needs no redraw.
    if (tabs_.size() < 2 || current_ == tabs_.front()) return;
    select(tabs_.front());
}

void Custom_Tabs::select(Custom_Button* tab) {
    current_ = tab;
    showCurrentPage();
    // The pages' box covers the lower part of the tab buttons and the owner's
    // controls below it, and their marks reach left of the pages: the group
    // that holds them all draws them again in their order.
    if (parent() != nullptr) {
        parent()->redraw();
    } else {
        redraw();
    }
}

void Custom_Tabs::showCurrentPage() {
    // Before any tab is current, indexOf gives -1, which matches no child and so hides every page.
    const int shown = indexOf(current_);
    for (int i = 0; i < children(); ++i) {
        if (i == shown) {
            child(i)->show();
        } else {
            child(i)->hide();
        }
    }
}

void Custom_Tabs::redrawtheme() {
    for (Custom_Button* tab : tabs_) {
        tab->color(CurrentTheme->tab_button);
        tab->labelcolor(CurrentTheme->tab_label);
    }
}

void Custom_Tabs::resize(int x, int y, int w, int h) {
    Fl_Group::resize(x, y, w, h);
    for (size_t i = 0; i < tabs_.size(); ++i) {
        const int n = static_cast<int>(i);
        tabs_[i]->resize(x + spacing_ + n * (tabWidth_ + spacing_), y + spacing_, tabWidth_,
                         tabHeight_);
    }
}

int Custom_Tabs::indexOf(const Custom_Button* tab) const {
    for (size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i] == tab) return static_cast<int>(i);
    }
    return -1;
}

void Custom_Tabs::draw() {
    if (!tabs_.empty() && current_ == nullptr) current_ = tabs_.front();
    // A reset before the first draw already chose the first tab: the line
    // is still fixed at that draw (0: not yet).
    if (!tabs_.empty() && lineY_ == 0) {
        // With the defaults the line lies at y()+10+25+10, that is 45 below the top of the group.
        lineY_ = tabs_.front()->y() + tabs_.front()->h() + spacing_;
    }
    showCurrentPage();
    Fl_Group::draw();
    drawLines();
}

void Custom_Tabs::drawLines() {
    fl_line_style(FL_SOLID, lineWidth_);
    fl_color(CurrentTheme->divider_color);
    fl_line(x(), lineY_, x() + w(), lineY_);
    for (Custom_Button* tab : tabs_) {
        tab->box(FL_FLAT_BOX);
        if (tab == current_) {
            fl_color(FL_BLUE);
            // The current tab's segment reaches spacing_ past each side, from x-10 to x+86, so the
            // blue covers the divider there.
            fl_line(tab->x() - spacing_, lineY_, tab->x() + tabWidth_ + spacing_, lineY_);
        } else {
            fl_color(CurrentTheme->divider_color);
            fl_line(tab->x(), lineY_, tab->x() + tabWidth_, lineY_);
        }
    }
    fl_line_style(0);
}

bool Custom_Tabs::currentPageFilled() {
    const int index = indexOf(current_);
    // A current tab with no page, or a page that is not a group, never blocks a switch.
    if (index < 0 || index >= children()) return true;
    auto* page = child(index)->as_group();
    if (page == nullptr) return true;
    bool filled = true;
    for (int i = 0; i < page->children(); ++i) {
        // Only direct children of the page are checked, and only those that are Custom_Input,
        // visible and flagged by enablecheck. The loop goes on after a failure, so every empty
        // field gets its tip and its log entry.
        auto* input = dynamic_cast<Custom_Input*>(page->child(i));
        if (input == nullptr || !input->visible() || !input->enablecheck()) continue;
        if (input->value()[0] == '\0' || input->showsHint()) {
            input->show_errortips("*处不能为空");
            loggerError("input value is null");
            filled = false;
        } else {
            input->hide_errortips();
        }
    }
    return filled;
}

void Custom_Tabs::tab_callback(Fl_Widget* tab, void* tabs) {
    auto* self = static_cast<Custom_Tabs*>(tabs);
    // A click on the current tab does nothing, and a refused switch only redraws so that the tips
    // show.
    if (tab == self->current_) return;
    if (self->currentPageFilled()) {
        self->select(static_cast<Custom_Button*>(tab));
    } else {
        self->redraw();
    }
}
