#pragma once
// A tab container whose i-th child is the page of its i-th tab button; it
// underlines the current tab and refuses to leave a page while one of its
// visible required fields is empty.

#include "Custom_Button.h"

#include <FL/Fl_Group.H>

#include <vector>

class Custom_Tabs : public Fl_Group {
public:
    Custom_Tabs(int x, int y, int w, int h, const char* label);

    // Builds the tab of page in the group that is current.
    void add(Fl_Widget* page);
    void reset_stat();
    void redrawtheme();
    void resize(int x, int y, int w, int h) override;

    static void tab_callback(Fl_Widget* tab, void* tabs);

protected:
    void draw() override;

private:
    int indexOf(const Custom_Button* tab) const;
    void select(Custom_Button* tab);
    void showCurrentPage();
    // Marks every refused field of the current page; true when none is.
    bool currentPageFilled();
    void drawLines();

    int tabWidth_ = 76;
    int tabHeight_ = 25;
    int spacing_ = 10;
    int lineY_ = 0;  // fixed at the first draw
    int lineWidth_ = 1;
    std::vector<Custom_Button*> tabs_;
    Custom_Button* current_ = nullptr;
};
