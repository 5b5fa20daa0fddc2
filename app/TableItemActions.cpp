// The row's actions: open, edit, delete and clear, and the connection worker.
// One open of a row runs at a time: its claim lives from the click to the
// worker's end.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <pthread.h>

#include <algorithm>
#include <string>
#include <utility>

#include "ConfigManager.h"
#include "Confirm_Window.h"
#include "Custom_Choice.h"
#include "DialogPlacement.h"
#include "EditPage.h"
#include "EventPipes.h"
#include "Logger.h"
#include "MessageService.h"
#include "Passwd_Window.h"
#include "SecretWipe.h"
#include "TableItem.h"

namespace {
constexpr const char* kOpenRunning = "连接正在打开，请稍候";

TableItem* asRow(void* row) { return static_cast<TableItem*>(row); }

std::string deleteMessage(std::string id) {
    size_t at = id.find('@');
    if (at != std::string::npos) id[at] = '_';
    return "确定删除远程连接 " + id;
}

// Rewrites the connection file as it is without the row, which stays in
// ItemLists: the page loses it only once the file has. The caller holds
// itemlist_lock for writing.
bool storeConnectionsWithout(TableItem* row) {
    ConfigManager* manager = ConfigManager::getInstance(true);
    auto at = std::find(ItemLists.begin(), ItemLists.end(), row);
    if (at == ItemLists.end()) return manager->Update_ConfigFile();
    const auto index = at - ItemLists.begin();
    ItemLists.erase(at);
    const bool stored = manager->Update_ConfigFile();
    ItemLists.insert(ItemLists.begin() + index, row);
    return stored;
}
}  // namespace

bool TableItem::askPassword(ConnectNode* record, const std::string& title, std::string& password) {
    const bool passwordLogin = record->getRSAStat();
    const char* hint = passwordLogin ? "请输入密码" : "请输入秘钥口令(未设置请点击确认)";
    Passwd_Result answer = custom_password_window(title.c_str(), hint, passwordLogin);
    password = std::move(answer.passwd);
    wipeString(answer.passwd);
    return answer.ok;
}

void TableItem::startWorker(RowOpenClaim claim, const std::string& password) {
    auto* data = new pthread_data(node, password, std::move(claim));
    pthread_t worker;
    if (pthread_create(&worker, nullptr, open_connect, data) != 0) {
        loggerError("open_connect thread create failed");
        delete data;
        return;
    }
    pthread_detach(worker);
}

void TableItem::open_callback(Fl_Widget*, void* data) {
    TableItem* row = asRow(data);
    if (row == nullptr) return;
    ConnectNode* record = row->node;
    if (record == nullptr || record->getUser().empty() || record->getHostname().empty()) return;
    // Taken before the password dialog, so that a click during the dialog is refused too.
    RowOpenClaim claim(row->id);
    if (!claim.held()) {
        showInfoMessage(kOpenRunning);
        loggerInfo(kOpenRunning, " id:", row->id);
        return;
    }
    const std::string user = record->getUser();
    const std::string host = record->getHostname();
    if (isLocalConnection(host)) {
        loggerDebug("start open localhost address");
        row->startWorker(std::move(claim), "");
        return;
    }
    std::string password;
    if (!askPassword(record, "打开远程连接:" + user + "_" + host, password)) return;
    loggerDebug("start create thread to open_connect ", user, host);
    row->startWorker(std::move(claim), password);
    wipeString(password);
}

void* TableItem::open_connect(void* data) {
    auto* start = static_cast<pthread_data*>(data);
    ConfigManager* manager = ConfigManager::getInstance(true);
    SendEvent(std::string("INFO ") + "正在连接远程环境");
    pthread_rwlock_rdlock(&start->node->lock);
    // The record's password itself goes down, no copy of it; the open wipes it.
    manager->Open_Connect_Option(start->node, std::move(start->passwd));
    pthread_rwlock_unlock(&start->node->lock);
    delete start;
    return nullptr;
}

void TableItem::delete_callback(Fl_Widget*, void* data) {
    TableItem* row = asRow(data);
    if (row == nullptr) return;
    auto* confirm = new Confirm_Window(400, 188, 40, 20, "确认删除");
    loggerInfo("delete connect ", row->id);
    confirm->set_confirm_msg(deleteMessage(row->id).c_str());
    confirm->setCommitCallback(delete_item_callback, row);
    // Where the other dialogs open: left by itself, the window manager puts it in a corner.
    placeNearPointer(confirm);
    confirm->show();
}

void TableItem::delete_item_callback(Fl_Widget* button, void* data) {
    TableItem* row = asRow(data);
    if (row == nullptr) return;
    loggerInfo("delete_item_callback delete ", row->id);
    pthread_rwlock_wrlock(&itemlist_lock);
    const bool stored = storeConnectionsWithout(row);
    // The connection is gone: an open still running on it ends at its next step.
    if (stored && row->delete_item() && row->getNode() != nullptr) row->getNode()->markDeleted();
    pthread_rwlock_unlock(&itemlist_lock);
    Fl_Window* confirm = button != nullptr ? button->window() : nullptr;
    if (confirm != nullptr) confirm->hide();
    if (stored) {
        showInfoMessage("连接删除成功");
        loggerInfo("连接删除成功");
    } else {
        showErrorMessage("删除失败，连接配置文件无法写入");
        loggerError("删除失败，连接配置文件无法写入:", row->id);
    }
    // The toast runs the loop once, which would destroy a window queued for
    // deletion while its push is still being handled: queued only now.
    if (confirm != nullptr) Fl::delete_widget(confirm);
}

void TableItem::clear_callback(Fl_Widget*, void* data) {
    TableItem* row = asRow(data);
    if (row == nullptr) return;
    if (custom_fl_choice("清理连接", "当前远程目标可能正在被其他人使用,是否强制清理?", "强制清理", "取消", nullptr) != 0)
        return;
    loggerDebug("start clear connect ");
    ConnectNode* record = row->node;
    if (record == nullptr || ConfigManager::getInstance(true) == nullptr) return;
    clearConnection(record);
}

void TableItem::clearConnection(ConnectNode* record) {
    showInfoMessage("正在清理远程环境");
    const std::string user = record->getUser();
    const std::string host = record->getHostname();
    std::string password;
    bool asked = true;
    if (isLocalConnection(host)) {
        loggerDebug("start clear connect 127.0.0.1");
    } else {
        asked = askPassword(record, "清理远程连接:" + user + "_" + host, password);
        if (asked) loggerDebug("start clear connect ", user, host);
    }
    bool cleared = true;
    if (asked) {
        pthread_rwlock_rdlock(&record->lock);
        cleared = ConfigManager::getInstance(true)->Clear_Connect(record, std::move(password));
        pthread_rwlock_unlock(&record->lock);
    }
    wipeString(password);
    // A failed clear is told by its error toast alone: nothing was cleared.
    if (cleared) showInfoMessage("完成清理");
}

// The edit form is wired in here.
void TableItem::edit_callback(Fl_Widget*, void* data) {
    loggerDebug("edit_callback");
    TableItem* row = asRow(data);
    if (row == nullptr || row->node == nullptr) return;
    EditPage* form = EditPage::getInstance("修改远程连接");
    form->Update_PageInfo(row->node);
    form->placeNearPointer();
    form->show();
}

void TableItem::menu_opencallback(Fl_Widget*, void* data) {
    if (data == nullptr) {
        loggerError("menu open error");
        return;
    }
    open_callback(nullptr, data);
}

void TableItem::menu_editcallback(Fl_Widget*, void* data) {
    if (data != nullptr) loggerInfo("menu edit connect ", asRow(data)->host);
    edit_callback(nullptr, data);
}

void TableItem::menu_deletecallback(Fl_Widget*, void* data) {
    if (data != nullptr) loggerInfo("menu delete connect ", asRow(data)->host);
    delete_callback(nullptr, data);
}

void TableItem::menu_clearcallback(Fl_Widget*, void* data) {
    if (data != nullptr) loggerInfo("menu clear connect ", asRow(data)->host);
    clear_callback(nullptr, data);
}
