#pragma once
// One row of the connection page: the state, user and host of one record,
// four action buttons while the pointer is over it, and a right-button menu
// with the same actions.

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>

#include <string>

#include "ConnectNode.h"
#include "Custom_Button.h"
#include "Custom_Group.h"
#include "RowOpenClaim.h"
#include "SecretWipe.h"

// What a connection worker is started with; the worker destroys it, and
// the typed text and the row's open claim with it.
struct pthread_data {
    pthread_data(ConnectNode* node, const std::string& passwd, RowOpenClaim claim)
        : node(node), passwd(passwd), claim(std::move(claim)) {}
    ~pthread_data() { wipeString(passwd); }
    pthread_data(const pthread_data&) = delete;
    pthread_data& operator=(const pthread_data&) = delete;

    ConnectNode* node;
    std::string passwd;
    RowOpenClaim claim;
};

class TableItem : public Custom_Group {
public:
    TableItem(int x, int y, int w, int h, std::string user, std::string host);
    ~TableItem() override;

    // The record is not owned: records outlive their rows.
    void setNode(ConnectNode* record);
    ConnectNode* getNode();
    std::string getid();
    std::string getuser();
    std::string gethost();
    // "SUCCESS", "DISCONNECTED" or "UNCONNECTED"; other words change nothing.
    // Only changes and redraws, so callers may hold itemlist_lock.
    void update_statbutton(std::string state);
    void redrawtheme();
    void deactivate_delete();
    // Takes the row out of the page and of ItemLists without destroying it;
    // the caller holds itemlist_lock for writing. False when it was not in
    // the page (taken out already, or by a refresh).
    bool delete_item();

    int handle(int event) override;

    static void open_callback(Fl_Widget* widget, void* row);
    static void edit_callback(Fl_Widget* widget, void* row);
    static void delete_callback(Fl_Widget* widget, void* row);
    static void clear_callback(Fl_Widget* widget, void* row);
    static void delete_item_callback(Fl_Widget* button, void* row);
    static void menu_opencallback(Fl_Widget* widget, void* row);
    static void menu_editcallback(Fl_Widget* widget, void* row);
    static void menu_deletecallback(Fl_Widget* widget, void* row);
    static void menu_clearcallback(Fl_Widget* widget, void* row);
    // The connection worker's body; data is a pthread_data.
    static void* open_connect(void* data);

    Custom_Button* statbutton;
    Custom_Button* openbutton;
    Custom_Button* editbutton;
    Custom_Button* deletebutton;
    Custom_Button* clearbutton;
    Fl_Box* userlabel;
    Fl_Box* hostlabel;
    Fl_Group* hovergroup;

private:
    Custom_Button* actionButton(int x, int y, int s, const char* icon, const char* hoverIcon, const char* tip,
                                Fl_Callback* action);
    void buildMenu();
    void showHover(bool over);
    void startWorker(RowOpenClaim claim, const std::string& password);
    // The password or passphrase for the record, asked under title; false when cancelled.
    static bool askPassword(ConnectNode* record, const std::string& title, std::string& password);
    static void clearConnection(ConnectNode* record);

    std::string id;
    std::string host;
    ConnectNode* node = nullptr;
    Fl_Menu_Button* menubutton;
    Fl_Menu_Item menuitems[5];
};
