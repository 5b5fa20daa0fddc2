#include "EventReaders.h"

#include <unistd.h>

#include <sstream>
#include <vector>

#include "ConfigManager.h"
#include "Custom_Choice.h"
#include "EventLineBuffer.h"
#include "EventPipes.h"
#include "Logger.h"
#include "MessageService.h"
#include "TableItem.h"

namespace {
constexpr size_t kReadSize = 1024;

// One read of the pipe; its whole lines, each logged. A line the read cuts
// waits in the reader's buffer for the rest.
std::vector<std::string> readLines(int fd, EventLineBuffer& buffer) {
    char bytes[kReadSize];
    ssize_t count = read(fd, bytes, sizeof bytes);
    if (count <= 0) return {};
    std::string text(bytes, static_cast<size_t>(count));
    loggerDebug("handle event read :", text);
    std::vector<std::string> lines = buffer.take(bytes, static_cast<size_t>(count));
    // The read made room: lines the GUI thread could not write yet go now.
    FlushQueuedEvents();
    return lines;
}

void handleNotice(const std::string& line) {
    Event_DATA event = deserialize(line);
    std::string toast = event.value + " " + event.text;
    if (event.type == "INFO") {
        showInfoMessage(toast.c_str());
    } else if (event.type == "WARN") {
        showWarnMessage(toast.c_str());
    } else if (event.type == "ERROR") {
        showErrorMessage(toast.c_str());
    } else if (event.type == "SUCCESS") {
        showSuccessMessage(toast.c_str());
    } else if (event.type == "UPDATESTAT" && !event.text.empty()) {
        ConfigManager::getInstance(true)->setRowState(event.text, event.value.c_str());
    }
}

// The first row in list order with the connection's id: user names hold no
// "@", so the id names one user and host.
TableItem* firstRowFor(const std::string& user, const std::string& host) {
    pthread_rwlock_rdlock(&itemlist_lock);
    TableItem* found = ConfigManager::getInstance(true)->Find_Item(user + "@" + host);
    pthread_rwlock_unlock(&itemlist_lock);
    return found;
}

void askToReopen(std::istringstream& words) {
    std::string user, host;
    words >> user >> host;
    std::string message = user + "_" + host + "隧道异常，是否重新创建连接？";
    if (custom_fl_choice("隧道检查", message.c_str(), "Yes", "NO", nullptr) != 0) {
        loggerInfo("handle event not clear channel");
        return;
    }
    loggerInfo("handle event clear channel");
    // Rows are never destroyed, so the one found stays usable once the lock is released.
    TableItem* row = firstRowFor(user, host);
    if (row != nullptr) TableItem::open_callback(nullptr, row);
}

void handleChoice(const std::string& line) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "CHANNELCLEAR") askToReopen(words);
}

// The question and the open action run the loop, which may enter the reader
// again; the lines of this read are already out of the buffer by then.
void handleLines(int fd, EventLineBuffer& buffer, void (*handle)(const std::string&)) {
    for (const std::string& line : readLines(fd, buffer)) {
        loggerDebug("get event :", line);
        handle(line);
    }
}
}  // namespace

Event_DATA deserialize(const std::string& line) {
    Event_DATA event;
    std::istringstream words(line);
    words >> event.type >> event.value >> std::ws;
    std::getline(words, event.text);
    return event;
}

void handleEvent(int fd, void*) {
    static EventLineBuffer buffer;
    handleLines(fd, buffer, handleNotice);
}

void handle_ChoiceEvent(int fd, void*) {
    static EventLineBuffer buffer;
    handleLines(fd, buffer, handleChoice);
}
