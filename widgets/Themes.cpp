/*
 * Defines the dark and the light colour sets, the current-theme pointer and the theme's icon
 * paths. initialize_themes fills both sets; select_theme then points CurrentTheme at one of them
 * and sets the icon paths. Widgets read CurrentTheme when they are built and when their
 * redrawtheme runs, so both calls must come before any themed widget is made.
 */
#include "Themes.h"

PlusTheme darkPlusTheme;
PlusTheme lightPlusTheme;
// This stays null until select_theme runs, and every CurrentTheme-> access before then
// dereferences null.
PlusTheme* CurrentTheme = nullptr;

// These icon paths are relative to the working directory. select_theme assigns them for the chosen
// theme.
std::string mini_iconpath;
std::string close_iconpath;
std::string add_iconpath;
std::string addfore_iconpath;
std::string load_iconpath;
std::string loadfore_iconpath;
std::string dir_floder_bgicon;
std::string dir_floder_foreicon;
std::string leftarrow_foreicon;
std::string rightarrow_foreicon;
std::string notice_bgiconpath;

void initialize_darktheme() {
    PlusTheme& t = darkPlusTheme;
    // fl_rgb_color packs these 0-255 red, green and blue values into an Fl_Color.
    t.window_bg = fl_rgb_color(51, 51, 51);
    t.minimize_hover = fl_rgb_color(88, 88, 88);
    t.close_hover = FL_RED;
    t.text_color = fl_rgb_color(255, 255, 255);
    t.titlebar_border = fl_rgb_color(30, 30, 30);
    t.menu_bg = fl_rgb_color(51, 51, 51);
    t.menu_button_active = fl_rgb_color(30, 30, 30);
    t.menu_button = fl_rgb_color(51, 51, 51);
    // In the dark set, the page, item, input, check, choice, spinner and scrollbar backgrounds
    // share (30, 30, 30). The window, menu and form backgrounds share (51, 51, 51).
    t.page_bg = fl_rgb_color(30, 30, 30);
    t.page_button_hover = fl_rgb_color(88, 88, 88);
    t.page_header_bg = fl_rgb_color(30, 30, 30);
    t.tab_button = fl_rgb_color(51, 51, 51);
    t.item_bg = fl_rgb_color(30, 30, 30);
    t.group_border = fl_rgb_color(56, 56, 56);
    t.item_button = fl_rgb_color(88, 88, 88);
    t.form_bg = fl_rgb_color(51, 51, 51);
    t.form_radio_ring = fl_rgb_color(68, 68, 68);
    t.settings_bg = fl_rgb_color(30, 30, 30);
    t.settings_button_hover = fl_rgb_color(91, 152, 255);
    t.settings_button = fl_rgb_color(51, 51, 51);
    t.settings_button_hover_label = fl_rgb_color(255, 255, 255);
    t.settings_button_border = fl_rgb_color(104, 104, 104);
    t.settings_panel_bg = fl_rgb_color(77, 77, 77);
    t.settings_radio_ring = fl_rgb_color(97, 97, 97);
    t.radio_ring = fl_rgb_color(68, 68, 68);
    // In both themes, (39, 119, 255) marks selection and focus: radio, input focus, tabs, checks,
    // the OK button and the spinner hover label.
    t.radio_selected = fl_rgb_color(39, 119, 255);
    t.link_hover = fl_rgb_color(139, 182, 255);
    t.link_text = fl_rgb_color(90, 97, 255);
    t.input_bg = fl_rgb_color(30, 30, 30);
    t.input_focus = fl_rgb_color(39, 119, 255);
    t.input_hint = fl_rgb_color(179, 177, 177);
    t.required_mark = FL_RED;
    t.text_secondary = fl_rgb_color(204, 204, 204);
    t.error_color = fl_rgb_color(255, 73, 73);
    t.tabs_selection = fl_rgb_color(39, 119, 255);
    t.tab_label = fl_rgb_color(255, 255, 255);
    t.check_bg = fl_rgb_color(30, 30, 30);
    t.choice_text = fl_rgb_color(255, 255, 255);
    t.choice_bg = fl_rgb_color(30, 30, 30);
    t.check_selected = fl_rgb_color(39, 119, 255);
    t.check_mark = FL_WHITE;
    t.check_frame = fl_rgb_color(125, 125, 125);
    t.tooltip_bg = fl_rgb_color(88, 88, 88);
    t.tooltip_text = fl_rgb_color(255, 255, 255);
    // In both themes, the OK hover fill and border, and the cancel and settings hover fills, share
    // (91, 152, 255).
    t.ok_button_hover = fl_rgb_color(91, 152, 255);
    t.ok_button = fl_rgb_color(39, 119, 255);
    // The password dialog draws its OK label in ok_button_hover_label, which is white in both
    // themes.
    t.ok_button_hover_label = fl_rgb_color(255, 255, 255);
    t.ok_button_label = fl_rgb_color(255, 255, 255);
    t.ok_button_border = fl_rgb_color(91, 152, 255);
    t.cancel_button_hover = fl_rgb_color(91, 152, 255);
    t.cancel_button = fl_rgb_color(51, 51, 51);
    t.cancel_button_hover_label = fl_rgb_color(255, 255, 255);
    // The cancel label is (204, 204, 204) in both themes, even though the light cancel button is
    // white.
    t.cancel_button_label = fl_rgb_color(204, 204, 204);
    t.cancel_button_border = fl_rgb_color(104, 104, 104);
    t.divider_color = fl_rgb_color(179, 177, 177);
    t.toast_button_hover = fl_rgb_color(88, 88, 88);
    // The history header and its button share one colour, so the button shows only its icon until
    // it is hovered.
    t.history_header_bg = fl_rgb_color(51, 51, 51);
    t.history_button = fl_rgb_color(51, 51, 51);
    t.history_button_hover = fl_rgb_color(179, 177, 177);
    t.history_text = fl_rgb_color(255, 255, 255);
    t.scrollbar_bg = fl_rgb_color(30, 30, 30);
    t.scrollbar_selection = fl_rgb_color(51, 51, 51);
    t.scrollbar_label = fl_rgb_color(136, 136, 136);
    t.spinner_bg = fl_rgb_color(30, 30, 30);
    t.spinner_button_hover = fl_rgb_color(104, 104, 104);
    t.spinner_button_label = fl_rgb_color(104, 104, 104);
    t.spinner_button_hover_label = fl_rgb_color(39, 119, 255);
    t.spinner_cursor = fl_rgb_color(255, 255, 255);
    // notice_button_hover differs from page_bg, the notice button's own colour, so the hover shows
    // in both themes.
    t.notice_button_hover = fl_rgb_color(51, 51, 51);
    t.item_menu_bg = fl_rgb_color(134, 134, 134);
    // item_menu_bg and item_menu_selection are the same in both themes.
    t.item_menu_selection = FL_BLUE;
}

void initialize_lighttheme() {
    PlusTheme& t = lightPlusTheme;
    // The light window is white, and its text is (30, 30, 30), the dark set's page grey.
    t.window_bg = fl_rgb_color(255, 255, 255);
    t.minimize_hover = fl_rgb_color(204, 204, 204);
    t.close_hover = FL_RED;
    t.text_color = fl_rgb_color(30, 30, 30);
    t.titlebar_border = fl_rgb_color(179, 177, 177);
    // menu_bg, menu_button_active and menu_button keep the dark set's values, so the menu stays
    // dark in the light theme.
    t.menu_bg = fl_rgb_color(51, 51, 51);
    t.menu_button_active = fl_rgb_color(30, 30, 30);
    t.menu_button = fl_rgb_color(51, 51, 51);
    t.page_bg = fl_rgb_color(255, 255, 255);
    t.page_button_hover = fl_rgb_color(204, 204, 204);
    t.page_header_bg = fl_rgb_color(255, 255, 255);
    t.tab_button = fl_rgb_color(255, 255, 255);
    t.item_bg = fl_rgb_color(255, 255, 255);
    t.group_border = fl_rgb_color(204, 204, 204);
    t.item_button = fl_rgb_color(204, 204, 204);
    t.form_bg = fl_rgb_color(255, 255, 255);
    t.form_radio_ring = fl_rgb_color(68, 68, 68);
    t.settings_bg = fl_rgb_color(255, 255, 255);
    t.settings_button_hover = fl_rgb_color(91, 152, 255);
    t.settings_button = fl_rgb_color(255, 255, 255);
    t.settings_button_hover_label = fl_rgb_color(255, 255, 255);
    t.settings_button_border = fl_rgb_color(104, 104, 104);
    // settings_panel_bg, settings_radio_ring and settings_button_border keep the dark set's greys.
    t.settings_panel_bg = fl_rgb_color(77, 77, 77);
    t.settings_radio_ring = fl_rgb_color(97, 97, 97);
    t.radio_ring = fl_rgb_color(68, 68, 68);
    t.radio_selected = fl_rgb_color(39, 119, 255);
    t.link_hover = fl_rgb_color(139, 182, 255);
    t.link_text = fl_rgb_color(90, 97, 255);
    // The light entry fields are (204, 204, 204) on a white window, while the dark ones match the
    // page.
    t.input_bg = fl_rgb_color(204, 204, 204);
    t.input_focus = fl_rgb_color(39, 119, 255);
    t.input_hint = fl_rgb_color(179, 177, 177);
    t.required_mark = FL_RED;
    t.text_secondary = fl_rgb_color(125, 125, 125);
    t.error_color = fl_rgb_color(255, 73, 73);
    t.tabs_selection = fl_rgb_color(39, 119, 255);
    t.tab_label = fl_rgb_color(30, 30, 30);
    t.check_bg = fl_rgb_color(255, 255, 255);
    t.choice_text = fl_rgb_color(30, 30, 30);
    t.choice_bg = fl_rgb_color(255, 255, 255);
    t.check_selected = fl_rgb_color(39, 119, 255);
    t.check_mark = FL_WHITE;
    t.check_frame = fl_rgb_color(125, 125, 125);
    t.tooltip_bg = fl_rgb_color(88, 88, 88);
    t.tooltip_text = fl_rgb_color(255, 255, 255);
    t.ok_button_hover = fl_rgb_color(91, 152, 255);
    t.ok_button = fl_rgb_color(39, 119, 255);
    t.ok_button_hover_label = fl_rgb_color(255, 255, 255);
    // Unlike in the dark set, the OK label is dark here, while its hover label stays white.
    t.ok_button_label = fl_rgb_color(30, 30, 30);
    t.ok_button_border = fl_rgb_color(91, 152, 255);
    t.cancel_button_hover = fl_rgb_color(91, 152, 255);
    t.cancel_button = fl_rgb_color(255, 255, 255);
    t.cancel_button_hover_label = fl_rgb_color(255, 255, 255);
    t.cancel_button_label = fl_rgb_color(204, 204, 204);
    t.cancel_button_border = fl_rgb_color(104, 104, 104);
    t.divider_color = fl_rgb_color(179, 177, 177);
    t.toast_button_hover = fl_rgb_color(248, 248, 255);
    t.history_header_bg = fl_rgb_color(204, 204, 204);
    t.history_button = fl_rgb_color(204, 204, 204);
    t.history_button_hover = fl_rgb_color(179, 177, 177);
    // The light history text shares input_hint's grey, drawn on a (204, 204, 204) header.
    t.history_text = fl_rgb_color(179, 177, 177);
    t.scrollbar_bg = fl_rgb_color(255, 255, 255);
    // scrollbar_selection and scrollbar_label keep the dark set's values.
    t.scrollbar_selection = fl_rgb_color(51, 51, 51);
    t.scrollbar_label = fl_rgb_color(136, 136, 136);
    t.spinner_bg = fl_rgb_color(204, 204, 204);
    t.spinner_button_hover = fl_rgb_color(104, 104, 104);
    t.spinner_button_label = fl_rgb_color(104, 104, 104);
    t.spinner_button_hover_label = fl_rgb_color(39, 119, 255);
    t.spinner_cursor = fl_rgb_color(30, 30, 30);
    t.notice_button_hover = fl_rgb_color(204, 204, 204);
    t.item_menu_bg = fl_rgb_color(134, 134, 134);
    t.item_menu_selection = FL_BLUE;
}

// This fills both sets. Call it before select_theme, which only points at them.
void initialize_themes() {
    initialize_darktheme();
    initialize_lighttheme();
}

namespace {
void selectDarkTheme() {
    CurrentTheme = &darkPlusTheme;
    mini_iconpath = "./images/minimize_white.png";
    close_iconpath = "./images/close_white.png";
    add_iconpath = "./images/add_dim.png";
    addfore_iconpath = "./images/add_white.png";
    load_iconpath = "./images/load_dim.png";
    loadfore_iconpath = "./images/load_white.png";
    dir_floder_bgicon = "./images/dir-floder_dim.png";
    dir_floder_foreicon = "./images/dir-floder_white.png";
    leftarrow_foreicon = "./images/leftarrow_white.png";
    rightarrow_foreicon = "./images/rightarrow_white.png";
    notice_bgiconpath = "./images/news_white2.png";
}

// The light theme has no expand arrow of its own: leftarrow_foreicon keeps
// whatever it held.
void selectLightTheme() {
    CurrentTheme = &lightPlusTheme;
    mini_iconpath = "./images/minimize_dark.png";
    close_iconpath = "./images/close_dark.png";
    add_iconpath = "./images/add_darkdim.png";
    addfore_iconpath = "./images/add_dark.png";
    load_iconpath = "./images/load_darkdim.png";
    loadfore_iconpath = "./images/load_dark.png";
    dir_floder_bgicon = "./images/dir-floder_darkdim.png";
    dir_floder_foreicon = "./images/dir-floder_dark.png";
    rightarrow_foreicon = "./images/rightarrow_dark.png";
    notice_bgiconpath = "./images/news_dark.png";
}
}  // namespace

// Widgets already built keep their colours until their redrawtheme runs.
void select_theme(const std::string& theme) {
    // Only the exact name "Dark" selects the dark theme; any other name, such as "dark", selects
    // light.
    if (theme == "Dark") {
        selectDarkTheme();
    } else {
        selectLightTheme();
    }
}
