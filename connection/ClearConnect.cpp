// ConfigManager: clearing a connection. Ends its tunnel, runs the clean-up
// script on the host (or locally) and marks the row as not connected.

#include <pthread.h>

#include "CommandRunner.h"
#include "ConfigManager.h"
#include "EventPipes.h"
#include "Logger.h"
#include "SecretWipe.h"
#include "SshTarget.h"
#include "TableItem.h"

namespace {

const char* const kClearScript = "./scripts/clear_connect_server.sh";

// The script's own line, "cleared N server(s)", wherever it stands: a
// wrapper on the host may print after it. A host whose start files exit or
// whose login shell refuses commands returns without it, its servers still
// running.
bool ranToItsEnd(const std::string& output) {
    const std::string head = "cleared ", tail = " server(s)";
    for (size_t start = 0, end; start < output.size(); start = end + 1) {
        end = std::min(output.find('\n', start), output.size());
        std::string line = output.substr(start, end - start);
        if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
            line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        std::string count = line.substr(head.size(), line.size() - head.size() - tail.size());
        if (count.find_first_not_of("0123456789") == std::string::npos) return true;
    }
    return false;
}

// The remote command's exit status and the script's line together: either
// alone may come from something else that ran on the host. A tunnel that runs
// on still holds the row's port: that clear failed too, whatever the script did.
bool reportClear(const cmd_out& result, bool tunnelEnded) {
    if (tunnelEnded && result.status && result.exitStatus == 0 && ranToItsEnd(result.output)) {
        loggerDebug("清理连接成功");
        return true;
    }
    loggerError("清理连接失败:", tunnelEnded ? result.output : "the row's tunnel runs on");
    SendEvent("ERROR 清理连接失败");
    return false;
}

}  // namespace

bool ConfigManager::Clear_Connect(ConnectNode* node, std::string password) {
    WipeOnExit wiped(password);
    std::string user = node->getUser();
    std::string host = node->getHostname();
    if (!acceptsTarget(user, host)) return false;
    std::string id = user + "@" + host;
    loggerInfo("clear connect:", host);
    bool tunnelEnded = isLocalConnection(host) || giveUpTunnel(node);
    bool cleared = reportClear(runOnHost(user, host, kClearScript, password, node, RemoteCommand::Clear), tunnelEnded);
    setRowState(id, "UNCONNECTED");
    return cleared;
}

void ConfigManager::setRowState(const std::string& id, const char* state) {
    pthread_rwlock_rdlock(&itemlist_lock);
    TableItem* item = Find_Item(id);
    if (item != nullptr) item->update_statbutton(state);
    pthread_rwlock_unlock(&itemlist_lock);
}

// Whatever the record remembers: a record rebuilt by a refresh, or by a
// start of the client while a tunnel of its earlier run is up, knows no socket.
bool ConfigManager::giveUpTunnel(ConnectNode* node) {
    std::string user = node->getUser();
    std::string host = node->getHostname();
    // Unregistered, the tunnel is let go by its watcher, which asks nothing.
    closefd(user + "@" + host);
    loggerInfo("clear connect kill channel");
    return kill_sshtunnel(user, host, node->getTransport());
}
