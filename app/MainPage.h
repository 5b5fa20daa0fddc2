#pragma once
// The connection page: a header with the add and refresh buttons, and the
// scroll area that holds one row per connection.

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Scroll.H>

#include "ConfigManager.h"
#include "Custom_Button.h"
#include "Custom_Group.h"

class MainPage : public Fl_Group {
public:
    // Builds the page at (51, 37, 917, 613) on the first call.
    static MainPage* getInstance();
    MainPage(int x, int y, int w, int h);
    ~MainPage() override;

    void AddLocalItem(ConfigManager* manager);
    void Create_Addpage();
    void Fresh_Table();
    void redrawtheme();

    static void Add_Button_Callback(Fl_Widget* widget, void* page);
    static void Load_Button_callback(Fl_Widget* widget, void* page);

    Custom_Group* headergroup;
    Custom_Button* addbutton;
    Custom_Button* freshbutton;
    Fl_Scroll* scroll;
    Fl_Box* titlebox;

private:
    static MainPage* _mainpage;

    Custom_Button* headerButton(int x, int y, const char* tip, Fl_Callback* action);
    void setHeaderIcons(int size);
    void colourScrollBar();
    void loadRows(ConfigManager* manager);
};

// Probes https (or http)://localhost:port/path; host is not used.
bool Check_Item_Stat(const char* host, int port, const char* path, bool ssl);
