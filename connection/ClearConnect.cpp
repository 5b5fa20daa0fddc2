// ConfigManager: clearing a connection. Gives up its tunnel, runs the clean-up
// script on the host (or locally) and marks the row as not connected.

#include <pthread.h>

#include "CommandRunner.h"
#include "ConfigManager.h"
#include "EventPipes.h"
#include "Logger.h"
#include "SshTarget.h"
#include "TableItem.h"

namespace {
const char* const kClearScript = "./scripts/clear_connect_server.sh";
}  // namespace

void ConfigManager::Clear_Connect(ConnectNode* node, std::string password) {
    std::string user = node->getUser();
    std::string host = node->getHostname();
    if (!acceptsTarget(user, host)) return;
    std::string id = user + "@" + host;
    loggerInfo("clear connect:", host);
    if (host == "127.0.0.1") {
        executeJoined(kClearScript);
    } else {
        clearRemote(node, password);
    }
    setRowState(id, "UNCONNECTED");
}

void ConfigManager::setRowState(const std::string& id, const char* state) {
    pthread_rwlock_rdlock(&itemlist_lock);
    TableItem* item = Find_Item(id);
    if (item != nullptr) item->update_statbutton(state);
    pthread_rwlock_unlock(&itemlist_lock);
}

void ConfigManager::clearRemote(ConnectNode* node, const std::string& password) {
    std::string user = node->getUser();
    std::string host = node->getHostname();
    std::string sock = node->getPeerSock();
    // Unregistered, the tunnel is let go by its watcher, which asks nothing.
    closefd(user + "@" + host);
    if (!sock.empty()) {
        loggerInfo("clear connect kill channel");
        killTunnelOrReport(sock, user, host);
    }
    std::string arguments = sshDestination(user, host) + " 'bash -s' < " + kClearScript;
    cmd_out result = sshpass_cmd("ssh", arguments, password, node);
    if (result.status) {
        loggerDebug("清理连接成功");
        return;
    }
    loggerError("清理连接失败:", result.output);
    SendEvent("ERROR 清理连接失败");
}
