#pragma once
// The settings page: log level, theme and close action as rows of radios,
// each click taking effect at once, and the button that ends the program.

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include "Custom_BorderButton.h"
#include "Custom_Group.h"
#include "Custom_Radio_Button.h"
#include "SetpageConfig.h"

class SetPage : public Fl_Group {
public:
    SetPage(int x, int y, int w, int h, const char* label);

    // Runs with a null widget after every theme click.
    void redrawWindowcallback(Fl_Callback* callback, void* data);
    // True when the main window's close button must end the program.
    bool CloseOrMini();
    void UpdateComponentStat();
    // Writes the settings file when a setting changed; false when that failed.
    bool Update_Settings();
    void redrawtheme();

    static void logcallback(Fl_Widget* radio, void* page);
    static void themecallback(Fl_Widget* radio, void* page);
    static void pannelcallback(Fl_Widget* radio, void* page);
    static void exitcallback(Fl_Widget* button, void* page);

private:
    struct Level {
        Custom_Radio_Button* radio;
        Fl_Box* caption;
        const char* setting;
        int threshold;
        const char* logLine;
    };
    void buildLevelRow();
    void buildChoiceRows();
    Custom_Radio_Button* makeChoiceRadio(int x, int y, const char* text, Fl_Callback* callback);
    // Selects one radio of a pair, highlighting its label, and deselects the other.
    static void showPair(Custom_Radio_Button* selected, Custom_Radio_Button* other);
    static void highlight(Fl_Widget* widget, bool selected);
    void selectLevel(int index);
    void themeLevelRadios();
    // Writes a change; when the file cannot take it, every setting goes back
    // to what the file holds (stored), on the page too, and the user is told.
    void storeOrUndo(const SetpageConfig& stored);

    Custom_Group* headergroup;
    Fl_Box* titlebox;
    Custom_Group* loggroup;
    Fl_Box* loglabel;
    Fl_Box* logline;
    Level levels[4];
    Custom_Group* themegroup;
    Fl_Box* themelabel;
    Custom_Radio_Button* darkradio;
    Custom_Radio_Button* lightradio;
    Custom_Group* closegroup;
    Fl_Box* closelabel;
    Custom_Radio_Button* closeradio;
    Custom_Radio_Button* miniradio;
    bool exitOnClose = true;
    bool needupdateset = false;
    Custom_BorderButton* exitbutton;
    Fl_Callback* redrawcallback = nullptr;
    void* redrawdata = nullptr;
};
