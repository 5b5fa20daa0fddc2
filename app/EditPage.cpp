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

EditPage::EditPage(const char* title) : ADDPage(title) {
    userbox = makeFixedLabel();
    userinput->hide();
    usermark->hide();
    hostbox = makeFixedLabel();
    hostinput->hide();
    hostmark->hide();
    placeFixedLabels();
}

Fl_Box* EditPage::makeFixedLabel() {
    auto* label = new Fl_Box(0, 0, 0, 0);
    label->labelcolor(CurrentTheme->text_secondary);
    label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    label->labelfont(FL_HELVETICA_BOLD);
    label->labelsize(12);
    basicpage->add(label);
    return label;
}

void EditPage::update_positions() {
    loggerDebug("Editpage update position");
    ADDPage::update_positions();
    placeFixedLabels();
}

void EditPage::placeFixedLabels() {
    // Each label stands where the add form's field stands.
    hostbox->resize(hostinput->x(), hostinput->y(), hostinput->w(), hostinput->h());
    userbox->resize(userinput->x(), userinput->y(), userinput->w(), userinput->h());
}

void EditPage::Update_PageInfo(ConnectNode* record) {
    ClearPageData();
    userbox->copy_label(record->getUser().c_str());
    hostbox->copy_label(record->getHostname().c_str());
    installchoice->value(record->getInstallMethodValue() == 0 ? 0 : 1);
    browserinput->value(browserinput->gethint());
    if (installchoice->value() == 1) {
        pkginput->value(record->getDownloadPath().c_str());
        install_method_callback(installchoice, this);
    }
    if (!record->getBrowserStat()) {
        browser_choice_callback(custombrowser, this);
        browserinput->value(record->getBrowserPath().c_str());
    }
    if (!record->getRSAStat()) {
        rsa_choice_callback(rsaradio, this);
        rsainput->value(record->getRSAPath().c_str());
    }
    portspinner->value(record->getPort());
    transspinner->value(record->getTransport());
    zipbox->value(record->getCompressStat() ? 1 : 0);
    x11box->value(record->getX11Stat() ? 1 : 0);
    std::string extra = record->getOtherParms();
    extrainput->value(extra.empty() ? extrainput->gethint() : extra.c_str());
    redraw();
}

bool EditPage::tunnelSettingsChanged(ConnectNode* node, const std::string& extra) {
    return portspinner->value() != node->getPort() || transspinner->value() != node->getTransport() ||
           (zipbox->value() != 0) != node->getCompressStat() || (x11box->value() != 0) != node->getX11Stat() ||
           extra != node->getOtherParms();
}

void EditPage::Create_Data() {
    loggerDebug("new Editpage Create_Data");
    Recover_Error();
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
    pthread_rwlock_rdlock(&itemlist_lock);
    ConnectNode* node = manager->Find_Node(id);
    pthread_rwlock_unlock(&itemlist_lock);
    if (node == nullptr) {
        loggerDebug(" Editpage find node error");
        return;
    }
    std::string extra = typedExtraOptions();
    if (!lockIdleRecord(node)) return;
    const RecordSnapshot before = node->snapshot();
    storeBasicSettings(node);
    const bool changed = tunnelSettingsChanged(node, extra);
    const int oldPort = node->getTransport();
    const std::string sock = node->getPeerSock();
    node->setPort(spinnerValue(portspinner));
    node->setTransport(spinnerValue(transspinner));
    node->setZip(zipbox->value() != 0);
    node->setX11(x11box->value() != 0);
    // An emptied field takes the options away.
    node->setOtherparm(extra);
    const bool stored = storeConnections(node, before, "");
    pthread_rwlock_unlock(&node->lock);
    if (!stored) return tellNotStored();
    if (changed) offerTunnelClearing(id, user, host, oldPort, sock);
    ClearPageData();
    hide();
}

void EditPage::offerTunnelClearing(const std::string& id, const std::string& user, const std::string& host,
                                   int oldPort, const std::string& sock) {
    if (!test_http_server("localhost", oldPort, "version", true)) return;
    if (custom_fl_choice("重新创建隧道", "修改配置后需要清理连接，是否清理？", "清理", "取消", nullptr) != 0) return;
    if (!manager->closefd(id)) return;
    loggerInfo(host, "清理隧道 start kill process");
    SendEvent("INFO " + host + "清理隧道进程");
    ConfigManager::kill_sshtunnel(sock, user, host);
    manager->setRowState(id, "UNCONNECTED");
}

void EditPage::redrawtheme() {
    ADDPage::redrawtheme();
    userbox->labelcolor(CurrentTheme->text_secondary);
    hostbox->labelcolor(CurrentTheme->text_secondary);
}
