/*
 * Edit form singleton: the add form's fields with user and host shown as fixed labels, filled from
 * a record and saved back into the record keyed "user@host". Saving checks the labels and stored
 * texts, locks the record, compares the tunnel settings and stores them, then unlocks before any
 * dialog. When a tunnel setting changed, it offers to kill the tunnel still answering at the old
 * local port and mark its row unconnected.
 */
#include "EditPage.h"

#include "Custom_Choice.h"
#include "EventPipes.h"
#include "HttpProbe.h"
#include "Logger.h"
#include "Themes.h"

EditPage* EditPage::_editpage = nullptr;

EditPage* EditPage::getInstance(const char* title) {
    if (_editpage == nullptr) {
        loggerDebug("new Editpage Instance");
        _editpage = new EditPage(title);
    }
    return _editpage;
}

EditPage* EditPage::getInstance() { return _editpage; }

// The two labels are built in the member initializers, after the ADDPage base, so fixUserAndHost
// gets live widgets.
EditPage::EditPage(const char* title) : ADDPage(title), userbox(makeFixedLabel()), hostbox(makeFixedLabel()) {
    fixUserAndHost(userbox, hostbox);
}

Fl_Box* EditPage::makeFixedLabel() {
    auto* label = new Fl_Box(0, 0, 0, 0);
    label->labelcolor(CurrentTheme->text_secondary);
    label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    label->labelfont(FL_HELVETICA_BOLD);
    label->labelsize(12);
    return label;
}

void EditPage::update_positions() {
    loggerDebug("Editpage update position");
    ADDPage::update_positions();
    // Runs after the base layout so the fixed labels are placed last.
    fixUserAndHost(userbox, hostbox);
}

void EditPage::Update_PageInfo(ConnectNode* record) {
    userbox->copy_label(record->getUser().c_str());
    hostbox->copy_label(record->getHostname().c_str());
    fillFromRecord(record);
}

bool EditPage::tunnelSettingsChanged(ConnectNode* node, const TunnelSettings& typed) {
    return typed.port != node->getPort() || typed.transport != node->getTransport() ||
           typed.zip != node->getCompressStat() || typed.x11 != node->getX11Stat() ||
           typed.extra != node->getOtherParms();
}

void EditPage::Create_Data() {
    loggerDebug("new Editpage Create_Data");
    Recover_Error();
    // label() is null on a form never filled by Update_PageInfo; the empty string then stops the
    // save.
    std::string user = userbox->label() ? userbox->label() : "";
    std::string host = hostbox->label() ? hostbox->label() : "";
    if (user.empty() || host.empty()) {
        loggerError("new Editpage get user or host empty");
        return;
    }
    if (!checkStoredTexts()) return;
    loggerDebug(" Editpage start create node");
    std::string id = user + "@" + host;
    loggerDebug(" Editpage start find node");
    ConnectNode* node = findRecord(id);
    if (node == nullptr) {
        loggerDebug(" Editpage find node error");
        return;
    }
    const TunnelSettings typed = typedTunnelSettings();
    // Returns with nothing changed when the record cannot be locked; on success node->lock stays
    // held until the unlock after storing.
    if (!lockIdleRecord(node)) return;
    const RecordSnapshot before = node->snapshot();
    const bool changed = tunnelSettingsChanged(node, typed);
    // Read before storeTypedSettings overwrites it: the probe needs the value the running tunnel
    // still uses as its local port.
    const int oldPort = node->getTransport();
    storeTypedSettings(node, typed);
    // An emptied field takes the options away.
    node->setOtherparm(typed.extra);
    const bool stored = storeConnections(node, before, "");
    // Released before the failure notice and the clearing question, so no dialog waits with the
    // record held.
    pthread_rwlock_unlock(&node->lock);
    if (!stored) return tellNotStored();
    if (changed) offerTunnelClearing(id, user, host, oldPort);
    ClearPageData();
    hide();
}

void EditPage::offerTunnelClearing(const std::string& id, const std::string& user, const std::string& host,
                                   int oldPort) {
    // No answer at the old port means no tunnel to clear, so no question is asked.
    if (!test_http_server("localhost", oldPort, "version", true)) return;
    // Only the first button, index 0, goes on.
    if (custom_fl_choice("重新创建隧道", "修改配置后需要清理连接，是否清理？", "清理", "取消", nullptr) != 0) return;
    ConfigManager* manager = ConfigManager::getInstance(true);
    if (!manager->closefd(id)) return;
    loggerInfo(host, "清理隧道 start kill process");
    SendEvent("INFO " + host + "清理隧道进程");
    // A tunnel that runs on keeps the row as it was; the failure has been told.
    if (ConfigManager::killTunnelOrReport(user, host, oldPort)) manager->setRowState(id, "UNCONNECTED");
}

void EditPage::redrawtheme() {
    ADDPage::redrawtheme();
    userbox->labelcolor(CurrentTheme->text_secondary);
    hostbox->labelcolor(CurrentTheme->text_secondary);
}
