#pragma once
// The two colour themes, the pointer to the active one and the icon files
// that go with it.

#include <FL/Enumerations.H>

#include <string>

// One colour per themed role; both records are filled once at start-up.
struct PlusTheme {
    Fl_Color window_bg;
    Fl_Color minimize_hover;
    Fl_Color close_hover;
    Fl_Color text_color;
    Fl_Color titlebar_border;
    Fl_Color menu_bg;
    Fl_Color menu_button_active;
    Fl_Color menu_button;
    Fl_Color page_bg;
    Fl_Color page_button_hover;
    Fl_Color page_header_bg;
    Fl_Color tab_button;
    Fl_Color item_bg;
    Fl_Color group_border;
    Fl_Color item_button;
    Fl_Color form_bg;
    Fl_Color form_radio_ring;
    Fl_Color settings_bg;
    Fl_Color settings_button_hover;
    Fl_Color settings_button;
    Fl_Color settings_button_hover_label;
    Fl_Color settings_button_border;
    Fl_Color settings_panel_bg;
    Fl_Color settings_radio_ring;
    Fl_Color radio_ring;
    Fl_Color radio_selected;
    Fl_Color link_hover;
    Fl_Color link_text;
    Fl_Color input_bg;
    Fl_Color input_focus;
    Fl_Color input_hint;
    Fl_Color required_mark;
    Fl_Color text_secondary;
    Fl_Color error_color;
    Fl_Color tabs_selection;
    Fl_Color tab_label;
    Fl_Color check_bg;
    Fl_Color choice_text;
    Fl_Color choice_bg;
    Fl_Color check_selected;
    Fl_Color check_mark;
    Fl_Color check_frame;
    Fl_Color tooltip_bg;
    Fl_Color tooltip_text;
    Fl_Color ok_button_hover;
    Fl_Color ok_button;
    Fl_Color ok_button_hover_label;
    Fl_Color ok_button_label;
    Fl_Color ok_button_border;
    Fl_Color cancel_button_hover;
    Fl_Color cancel_button;
    Fl_Color cancel_button_hover_label;
    Fl_Color cancel_button_label;
    Fl_Color cancel_button_border;
    Fl_Color divider_color;
    Fl_Color toast_button_hover;
    Fl_Color history_header_bg;
    Fl_Color history_button;
    Fl_Color history_button_hover;
    Fl_Color history_text;
    Fl_Color scrollbar_bg;
    Fl_Color scrollbar_selection;
    Fl_Color scrollbar_label;
    Fl_Color spinner_bg;
    Fl_Color spinner_button_hover;
    Fl_Color spinner_button_label;
    Fl_Color spinner_button_hover_label;
    Fl_Color spinner_cursor;
    Fl_Color notice_button_hover;
    Fl_Color item_menu_bg;
    Fl_Color item_menu_selection;
};

extern PlusTheme darkPlusTheme;
extern PlusTheme lightPlusTheme;
// Always one of the two records itself, so that a widget can tell the dark
// theme by its address; null until start-up selects a theme.
extern PlusTheme* CurrentTheme;

// PNG files of the themed icons for the active theme.
extern std::string mini_iconpath;
extern std::string close_iconpath;
extern std::string add_iconpath;
extern std::string addfore_iconpath;
extern std::string load_iconpath;
extern std::string loadfore_iconpath;
extern std::string dir_floder_bgicon;
extern std::string dir_floder_foreicon;
extern std::string leftarrow_foreicon;
extern std::string rightarrow_foreicon;
extern std::string notice_bgiconpath;

void initialize_darktheme();
void initialize_lighttheme();
void initialize_themes();

// Points CurrentTheme at the dark record for "Dark" and at the light one for
// any other value, and sets the icon files of that theme.
void select_theme(const std::string& theme);
