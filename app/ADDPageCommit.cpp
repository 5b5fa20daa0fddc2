// What the form holds: its reset, the fill from a record, the checks of what
// was typed, and the commit that stores it.
#include <FL/Fl.H>

#include <cstdio>

#include "ADDPage.h"
#include "AddressCheck.h"
#include "FieldCheck.h"
#include "Logger.h"
#include "MessageService.h"
#include "TableItem.h"
#include "Themes.h"

namespace {

// A field's text up to its end, not to its first zero byte: what is checked
// is all that was entered.
std::string wholeText(const Custom_Input* field) { return std::string(field->value(), field->size()); }

// A text the commit would store, with its tips.
struct StoredText {
    // The field whose text would be stored.
    Custom_Input* field;
    // Whether the commit would store this text under the current choices; texts not stored are not
    // checked.
    bool stored;
    const char* emptyTip;  // null: may stay empty
    // Tip shown when the text holds control characters.
    const char* controlTip;
};

// Truncates the spinner's double value; both spinners step by 1, so the values are whole numbers.
int spinnerValue(const Custom_Spinner* spinner) { return static_cast<int>(spinner->value()); }

}  // namespace

// Starts from ClearPageData(), so anything the record does not set keeps its default. Install
// value 0 means sources and any other value means local, and the row callbacks are called directly
// to show rows and set the radios.
void ADDPage::fillFromRecord(ConnectNode* record) {
    ClearPageData();
    installchoice->value(record->getInstallMethodValue() == 0 ? 0 : 1);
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
    // An empty stored option shows the hint instead, which typedTunnelSettings() then reads as no
    // extra options.
    extrainput->value(extra.empty() ? extrainput->gethint() : extra.c_str());
    // The callbacks already ran the layout; this final pass also covers records that showed no
    // optional row.
    redraw();
}

// Returns every control to its default, as after construction. A fresh transport port is requested
// each time, and user and host get their hints back with their tips hidden.
void ADDPage::ClearPageData() {
    tabs->reset_stat();
    for (Custom_Input* field : {userinput, hostinput}) {
        field->value(field->gethint());
        field->hide_errortips();
    }
    installchoice->value(0);
    pkginput->value(manager->getDefaultDownloadPath().c_str());
    setPackageRowShown(false);
    // Clearing uses radio_ring for the unselected ring, while the click callbacks use
    // form_radio_ring.
    selectBrowser(true, CurrentTheme->radio_ring);
    browserinput->value(browserinput->gethint());
    setBrowserRowShown(false);
    selectLogin(true, CurrentTheme->radio_ring);
    rsainput->value(manager->getSSHRSADefaultPath().c_str());
    setKeyRowShown(false);
    portspinner->value(22);
    transspinner->value(freshTransport());
    zipbox->value(0);
    x11box->value(0);
    extrainput->value(extrainput->gethint());
    // The button pressed last hid the form under the pointer: no leave came.
    themeButtons();
    okbutton->take_focus();
    loggerDebug("Addpage clear page data");
    redraw();
}

// Hides all six tips before a check, so only the current failures show.
void ADDPage::Recover_Error() {
    for (Custom_Input* field : {userinput, hostinput, pkginput, browserinput, rsainput, extrainput}) {
        field->hide_errortips();
    }
    loggerDebug("Addpage recover error");
    redraw();
}

// extra is "" when the field is empty or shows its hint, so a hint is never stored as options.
ADDPage::TunnelSettings ADDPage::typedTunnelSettings() const {
    const bool noExtra = empty(extrainput->value()) || extrainput->showsHint();
    return {spinnerValue(portspinner), spinnerValue(transspinner), zipbox->value() != 0, x11box->value() != 0,
            noExtra ? "" : extrainput->value()};
}

// Colours the field, shows the tip and returns false, so a check can end with return refuse(...).
bool ADDPage::refuse(Custom_Input* field, const char* tip) {
    field->color(CurrentTheme->error_color);
    field->show_errortips(tip);
    field->redraw();
    return false;
}

// A non-empty value means the whole text has at least one byte, so user[0] can be read. The checks
// run in order and only the first failure is shown.
bool ADDPage::checkUser() {
    const char* text = userinput->value();
    if (empty(text) || userinput->showsHint()) return refuse(userinput, "User不能为空");
    std::string user = wholeText(userinput);
    if (user[0] == '-') return refuse(userinput, "User不能以-开头");
    if (user[0] == '[') return refuse(userinput, "User不能以[开头");
    if (hasControlChars(user)) return refuse(userinput, "User不能含换行等控制字符");
    if (!isSafeUserName(user)) return refuse(userinput, "User不能含@、/、:或空格");
    return true;
}

// A host is accepted only as an IPv4 or IPv6 literal, or as a name that resolves to at least one
// address; the resolver is reached only after the name passed isSafeHostName().
bool ADDPage::checkHost() {
    const char* text = hostinput->value();
    if (empty(text) || hostinput->showsHint()) return refuse(hostinput, "IP/HostName不能为空");
    std::string host = wholeText(hostinput);
    if (host[0] == '-') return refuse(hostinput, "IP/HostName不能以-开头");
    if (hasControlChars(host)) return refuse(hostinput, "IP/HostName不能含换行等控制字符");
    // Only a name of plain labels goes to the resolver.
    if (!isSafeHostName(host)) return refuse(hostinput, "IP/HostName格式错误");
    if (!isValidIPv4(text) && !isValidIPv6(text) && hostname_to_ip(text).empty()) {
        return refuse(hostinput, "IP/HostName格式错误");
    }
    return true;
}

// Checks every stored text without stopping at the first failure, so each bad field shows its own
// tip; once a text is refused, passed stays false. The extra options have no empty tip and get
// only the control-character check.
bool ADDPage::checkStoredTexts() {
    const StoredText texts[] = {
        {pkginput, getInstallMethod() == "LOCAL", "安装包目录不能为空", "安装包目录不能含换行等控制字符"},
        {browserinput, !browserMethod, "浏览器路径不能为空", "浏览器路径不能含换行等控制字符"},
        {rsainput, !rsaMethod, "秘钥路径不能为空", "秘钥路径不能含换行等控制字符"},
        {extrainput, true, nullptr, "其他参数不能含换行等控制字符"},
    };
    bool passed = true;
    for (const StoredText& text : texts) {
        if (!text.stored) continue;
        const char* value = text.field->value();
        if (text.emptyTip != nullptr && (empty(value) || text.field->showsHint())) {
            passed = refuse(text.field, text.emptyTip);
        } else if (hasControlChars(wholeText(text.field))) {
            passed = refuse(text.field, text.controlTip);
        }
    }
    return passed;
}

// The list read lock is held only for the lookup; the node is used after it is released.
ConnectNode* ADDPage::findRecord(const std::string& id) {
    pthread_rwlock_rdlock(&itemlist_lock);
    ConnectNode* node = manager->Find_Node(id);
    pthread_rwlock_unlock(&itemlist_lock);
    return node;
}

// Paths are written only for the chosen option, so switching back to default or password leaves
// the record's old path in place.
void ADDPage::storeTypedSettings(ConnectNode* node, const TunnelSettings& typed) {
    std::string method = getInstallMethod();
    node->setInstallMethod(method);
    if (method == "LOCAL") node->setDownloadPath(pkginput->value());
    if (!browserMethod) node->setBrowserPath(browserinput->value());
    node->setBrowserMethod(browserMethod);
    node->setRSAMethod(rsaMethod);
    if (!rsaMethod) node->setRSAPath(rsainput->value());
    node->setPort(typed.port);
    node->setTransport(typed.transport);
    node->setZip(typed.zip);
    node->setX11(typed.x11);
}

// pthread_rwlock_trywrlock returns 0 only when the lock was taken.
bool ADDPage::lockIdleRecord(ConnectNode* node) {
    if (pthread_rwlock_trywrlock(&node->lock) == 0) return true;
    loggerInfo("record busy, change not stored yet:", node->getUser(), "@", node->getHostname());
    showWarnMessage("连接正在打开，请稍后再保存");
    return false;
}

// The list write lock covers the row insertion, the file write and any rollback, so no reader sees
// a half-stored record.
bool ADDPage::storeConnections(ConnectNode* node, const RecordSnapshot& before, const std::string& newId) {
    pthread_rwlock_wrlock(&itemlist_lock);
    TableItem* row = newId.empty() ? nullptr : manager->Add_Table_Item(newId, node);
    const bool stored = manager->Update_ConfigFile();
    if (!stored) {
        node->restore(before);
        if (row != nullptr) {
            row->delete_item();
            Fl::delete_widget(row);
        }
    }
    pthread_rwlock_unlock(&itemlist_lock);
    return stored;
}

void ADDPage::tellNotStored() { showErrorMessage("保存失败，连接配置文件无法写入"); }

void ADDPage::Create_Data() {
    Recover_Error();
    bool passed = checkUser();
    passed = checkHost() && passed;
    passed = checkStoredTexts() && passed;
    if (!passed) return;
    loggerDebug("Addpage Create_Data create node");
    std::string user = userinput->value();
    std::string host = hostinput->value();
    std::string id = user + "@" + host;
    std::printf("-----id:%s\n", id.c_str());
    const TunnelSettings typed = typedTunnelSettings();
    ConnectNode* node = findRecord(id);
    const bool isNew = node == nullptr;
    if (isNew) node = new ConnectNode(user, host, typed.transport);
    if (!lockIdleRecord(node)) return;
    // The snapshot is taken before any setter runs, so a failed file write can put the record back
    // exactly.
    const RecordSnapshot before = node->snapshot();
    storeTypedSettings(node, typed);
    // An empty field leaves an existing record's options as they were.
    if (!typed.extra.empty()) node->setOtherparm(typed.extra);
    const bool stored = storeConnections(node, before, isNew ? id : "");
    // The record's lock is released only after storeConnections() has let go of the list lock.
    pthread_rwlock_unlock(&node->lock);
    // A record no row took is reachable by nobody.
    if (!stored && isNew) delete node;
    if (!stored) return tellNotStored();
    // On success the form is reset before hiding, so the next opening starts empty.
    ClearPageData();
    hide();
}

// A null form pointer is ignored.
void ADDPage::CommitCallback(Fl_Widget*, void* form) {
    if (form != nullptr) static_cast<ADDPage*>(form)->Create_Data();
}

// Discards what was typed and hides the form.
void ADDPage::CancelCallback(Fl_Widget*, void* form) {
    if (form == nullptr) return;
    auto* self = static_cast<ADDPage*>(form);
    self->ClearPageData();
    self->hide();
}

// Closing the window behaves exactly like Cancel.
void ADDPage::CloseCallback(Fl_Widget* widget, void* form) { CancelCallback(widget, form); }
