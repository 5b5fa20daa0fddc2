#pragma once
// One row of the connection page: the user, the host and the state of one record.

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include <string>

#include "ConnectNode.h"

class TableItem : public Fl_Group {
public:
    TableItem(int x, int y, int w, int h, std::string user, std::string host);

    // The record is not owned: records outlive their rows.
    void setNode(ConnectNode* record);
    ConnectNode* getNode();
    std::string getid();
    // "SUCCESS", "DISCONNECTED" or "UNCONNECTED"; other words change nothing.
    // Only changes and redraws, so callers may hold itemlist_lock.
    void update_statbutton(std::string state);
    void redrawtheme();

private:
    void applyColours();

    Fl_Box* statbutton;
    Fl_Box* userlabel;
    Fl_Box* hostlabel;
    std::string id;
    std::string host;
    ConnectNode* node = nullptr;
};
