#pragma once
// The edit form: the add form with the user and host fixed, since together
// they key the record, its row and its tunnel. A singleton, never destroyed.

#include <FL/Fl_Box.H>

#include "ADDPage.h"
#include "ConnectNode.h"

class EditPage : public ADDPage {
public:
    // The title counts only on the first call.
    static EditPage* getInstance(const char* title);
    // Null before the form was built.
    static EditPage* getInstance();

    // Fills the form from the record, whatever it showed before.
    void Update_PageInfo(ConnectNode* record);
    void update_positions() override;
    void Create_Data() override;
    void redrawtheme();

private:
    explicit EditPage(const char* title);
    static Fl_Box* makeFixedLabel();
    // True when a setting the tunnel depends on differs from the record's.
    // The caller holds the record's lock.
    static bool tunnelSettingsChanged(ConnectNode* node, const TunnelSettings& typed);
    // Offers to clear the tunnel still answering at the old local port.
    void offerTunnelClearing(const std::string& id, const std::string& user, const std::string& host,
                             int oldPort);

    Fl_Box* userbox;
    Fl_Box* hostbox;

    static EditPage* _editpage;
};
