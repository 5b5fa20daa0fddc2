/*
 * Checks the two colour themes and the scrollbar colour helpers. A table of pointers to members
 * reads each sampled role from both the dark and the light PlusTheme. select_theme is driven
 * through Light, Dark, Light and an unknown name, to see which theme becomes CurrentTheme and
 * which icon path globals each choice sets or leaves alone. The scrollbar setters get a selector
 * and must reach the horizontal bar, the vertical bar, both or neither.
 */
#include <FL/Fl_Scroll.H>
#include <gtest/gtest.h>

#include "Themes.h"
#include "ToolkitAdditions.h"

TEST(Themes, HoldEveryRoleOnceWithBothColumns) {
    // Tying the struct's size to 71 colours fails the test when a member is added, removed or
    // changes type, though the table samples only some roles.
    EXPECT_EQ(sizeof(PlusTheme), 71 * sizeof(Fl_Color));
    initialize_themes();
    struct Case {
        const char* role;
        Fl_Color PlusTheme::*entry;
        Fl_Color dark;
        Fl_Color light;
    };
    const Case cases[] = {
        {"window_bg", &PlusTheme::window_bg, fl_rgb_color(51, 51, 51), fl_rgb_color(255, 255, 255)},
        {"close_hover", &PlusTheme::close_hover, FL_RED, FL_RED},
        {"text_color", &PlusTheme::text_color, fl_rgb_color(255, 255, 255), fl_rgb_color(30, 30, 30)},
        {"input_bg", &PlusTheme::input_bg, fl_rgb_color(30, 30, 30), fl_rgb_color(204, 204, 204)},
        {"check_mark", &PlusTheme::check_mark, FL_WHITE, FL_WHITE},
        {"ok_button_border", &PlusTheme::ok_button_border, fl_rgb_color(91, 152, 255),
         fl_rgb_color(91, 152, 255)},
        {"toast_button_hover", &PlusTheme::toast_button_hover, fl_rgb_color(88, 88, 88),
         fl_rgb_color(248, 248, 255)},
        {"spinner_cursor", &PlusTheme::spinner_cursor, fl_rgb_color(255, 255, 255),
         fl_rgb_color(30, 30, 30)},
        {"item_menu_selection", &PlusTheme::item_menu_selection, FL_BLUE, FL_BLUE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(darkPlusTheme.*c.entry, c.dark) << c.role;
        EXPECT_EQ(lightPlusTheme.*c.entry, c.light) << c.role;
    }
}

TEST(Themes, LightThemeKeepsTheExpandArrowOfTheDarkOne) {
    initialize_themes();
    // Cleared first, so the check after the first Light shows that Light does not set the left
    // arrow; the later Light keeps the path Dark set.
    leftarrow_foreicon.clear();
    select_theme("Light");
    EXPECT_EQ(CurrentTheme, &lightPlusTheme);
    EXPECT_EQ(leftarrow_foreicon, "");
    EXPECT_EQ(close_iconpath, "./images/close_dark.png");
    select_theme("Dark");
    EXPECT_EQ(CurrentTheme, &darkPlusTheme);
    EXPECT_EQ(leftarrow_foreicon, "./images/leftarrow_white.png");
    EXPECT_EQ(notice_bgiconpath, "./images/news_white2.png");
    select_theme("Light");
    EXPECT_EQ(leftarrow_foreicon, "./images/leftarrow_white.png");
    EXPECT_EQ(rightarrow_foreicon, "./images/rightarrow_dark.png");
    // An unknown name gives the light theme.
    select_theme("anything else");
    EXPECT_EQ(CurrentTheme, &lightPlusTheme);
}

TEST(ToolkitAdditions, ScrollBarSettersReachTheChosenBars) {
    struct Case {
        int which;
        bool horizontal;
        bool vertical;
    };
    // Selector 1 picks the horizontal bar, 2 the vertical bar and 3 both; 0, 4 and a negative
    // value touch neither.
    const Case cases[] = {{1, true, false}, {2, false, true}, {3, true, true},
                          {0, false, false}, {4, false, false}, {-2, false, false}};
    for (const Case& c : cases) {
        Fl_Scroll scroll(0, 0, 100, 100);
        // end() closes the scroll's group so later widgets are not added to it.
        scroll.end();
        // An unchosen bar must keep this default colour; the other three properties must merely
        // differ from the values set.
        const Fl_Color before = scroll.scrollbar.color();
        fl_scrollbar_color(scroll, c.which, FL_RED);
        fl_scrollbarselection_color(scroll, c.which, FL_GREEN);
        fl_scrollbarlabelcolor(scroll, c.which, FL_BLUE);
        fl_scrollbarslider_type(scroll, c.which, FL_FLAT_BOX);
        for (auto [bar, chosen] : {std::pair{&scroll.hscrollbar, c.horizontal},
                                   std::pair{&scroll.scrollbar, c.vertical}}) {
            EXPECT_EQ(bar->color(), chosen ? FL_RED : before) << c.which;
            EXPECT_EQ(bar->selection_color() == FL_GREEN, chosen) << c.which;
            EXPECT_EQ(bar->labelcolor() == FL_BLUE, chosen) << c.which;
            EXPECT_EQ(bar->slider() == FL_FLAT_BOX, chosen) << c.which;
        }
    }
}
