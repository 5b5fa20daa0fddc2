#pragma once
// The add form: a borderless window in which a connection is entered,
// checked and stored. A singleton, never destroyed; the edit form derives
// from it and keeps its window, controls, layout and checks.

#include <FL/Fl_Box.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>

#include <string>

#include "ConfigManager.h"
#include "Custom_BorderButton.h"
#include "Custom_Button.h"
#include "Custom_Check_Button.h"
#include "Custom_Input.h"
#include "Custom_Link_Box.h"
#include "Custom_Radio_Button.h"
#include "Custom_Spinner.h"
#include "Custom_Tabs.h"
#include "Custom_Window.h"

class ADDPage {
public:
    // The title counts only on the first call.
    static ADDPage* getInstance(const char* title);
    // Null before the form was built.
    static ADDPage* getInstance();

    void show();
    void hide();
    void position(int x, int y);
    // Where the dialogs open: left of the pointer, within the screen.
    void placeNearPointer();
    // Height from the optional rows, layout, window size.
    void redraw();
    virtual void update_positions();
    virtual void Create_Data();
    void redrawtheme();
    void ClearPageData();
    void Recover_Error();
    // "SOURCES", "LOCAL" or "UNKNOWN".
    std::string getInstallMethod();
    static bool empty(const char* text);

    static void install_method_callback(Fl_Widget* widget, void* form);
    static void browser_choice_callback(Fl_Widget* widget, void* form);
    static void rsa_choice_callback(Fl_Widget* widget, void* form);
    static void choice_installpkg_dir(Fl_Widget* widget, void* form);
    static void choice_file(Fl_Widget* widget, void* form);
    static void CommitCallback(Fl_Widget* widget, void* form);
    static void CancelCallback(Fl_Widget* widget, void* form);
    static void CloseCallback(Fl_Widget* widget, void* form);

protected:
    explicit ADDPage(const char* title);
    ADDPage(const ADDPage&) = delete;
    ADDPage& operator=(const ADDPage&) = delete;

    // The advanced page as typed, as both commits store it.
    struct TunnelSettings {
        int port;
        int transport;
        bool zip;
        bool x11;
        // "" when the field holds none.
        std::string extra;
    };

    // Resets the form, then fills every field but user and host from the
    // record and lays the form out again.
    void fillFromRecord(ConnectNode* record);
    // Shows the labels where the user and host fields stand and keeps the
    // fields and their marks hidden; again after each layout, which moves them.
    void fixUserAndHost(Fl_Box* userLabel, Fl_Box* hostLabel);
    TunnelSettings typedTunnelSettings() const;
    // The package, browser and key checks and the control-character check of
    // every optional text that would be stored; true when all passed.
    bool checkStoredTexts();
    // The record of the row with that id, or null.
    ConnectNode* findRecord(const std::string& id);
    // Takes the record's writer lock only when it is free: an open holds the
    // reader lock for its whole length, and the window must not wait for it.
    // When it is busy the user is told, and the form keeps what was typed.
    static bool lockIdleRecord(ConnectNode* node);
    // The install, browser and login settings, and the advanced page's but
    // the extra options, whose rule differs between the commits. The caller
    // holds the record's writer lock.
    void storeTypedSettings(ConnectNode* node, const TunnelSettings& typed);
    // Rewrites the connection file, a new record's row added first (newId
    // not empty). When the file cannot take it, the row goes again and the
    // record is put back as before, so that the screen shows nothing the file
    // does not hold. The caller holds the record's writer lock.
    bool storeConnections(ConnectNode* node, const RecordSnapshot& before, const std::string& newId);
    // Tells the user that the change was not stored; the form stays open.
    static void tellNotStored();

private:
    void buildBasicPage();
    void buildAdvancedPage();
    void buildButtons();
    // The buttons' colours of the current theme, shown as not hovered.
    void themeButtons();
    // Places every control from the three row heights; the layout's body.
    void placeControls();
    void setPackageRowShown(bool shown);
    void setBrowserRowShown(bool shown);
    void setKeyRowShown(bool shown);
    void selectBrowser(bool useDefault, Fl_Color unselectedRing);
    void selectLogin(bool password, Fl_Color unselectedRing);
    int freshTransport();
    // Marks the field refused with tip; always false.
    static bool refuse(Custom_Input* field, const char* tip);
    // The user and host checks of the add form only.
    bool checkUser();
    bool checkHost();

    Custom_BorderButton* cancelbutton;
    Custom_BorderButton* okbutton;
    Custom_Window* window;
    Fl_Group* background;
    Custom_Tabs* tabs;
    Fl_Group* basicpage;
    Fl_Box* userlabel;
    Custom_Input* userinput;
    Fl_Box* usermark;
    Fl_Box* hostlabel;
    Custom_Input* hostinput;
    Fl_Box* hostmark;
    Fl_Box* installlabel;
    Fl_Choice* installchoice;
    Fl_Box* pkgmark;
    Custom_Input* pkginput;
    Custom_Button* pkgbutton;
    Fl_Box* pkglabel;
    Fl_Box* browsermark;
    Fl_Box* browserlabel;
    Custom_Radio_Button* defaultbrowser;
    Custom_Radio_Button* custombrowser;
    Custom_Input* browserinput;
    Custom_Button* browserbutton;
    Fl_Box* authlabel;
    Custom_Radio_Button* passwdradio;
    Custom_Radio_Button* rsaradio;
    Custom_Input* rsainput;
    Custom_Button* rsabutton;
    Fl_Group* advancedpage;
    Fl_Box* portlabel;
    Custom_Spinner* portspinner;
    Fl_Box* translabel;
    Custom_Spinner* transspinner;
    Fl_Box* extralabel;
    Custom_Input* extrainput;
    Fl_Box* ziplabel;
    Custom_Check_Button* zipbox;
    Fl_Box* x11label;
    Custom_Check_Button* x11box;
    Custom_Link_Box* x11link;
    ConfigManager* manager;
    int height = 420;
    int installHeight = 0;
    int browserHeight = 0;
    int rsaHeight = 0;
    bool browserMethod = true;
    bool rsaMethod = true;

    static ADDPage* _addpage;
};
