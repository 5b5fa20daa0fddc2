// ConfigManager: the watcher of one tunnel, on a detached thread of its own.
// Probes every 10 s and gives the tunnel up at the third failure in a row;
// lets it go quietly once it is no longer registered as the one it watches.

#include <pthread.h>

#include <chrono>
#include <memory>
#include <thread>

#include "ConfigManager.h"
#include "EventPipes.h"
#include "HttpProbe.h"
#include "Logger.h"
#include "TunnelWatcher.h"

namespace {

constexpr int kFailuresThatEnd = 3;
constexpr auto kPace = std::chrono::seconds(10);

// The record's lock is held for the read only, never across a probe or a pause.
int transportOf(ConnectNode* node) {
    pthread_rwlock_rdlock(&node->lock);
    int transport = node->getTransport();
    pthread_rwlock_unlock(&node->lock);
    return transport;
}

}  // namespace

WatchEnd watchUntilLost(const std::function<bool()>& owned, const std::function<bool()>& probe,
                        const std::function<void()>& pause) {
    int failures = 0;
    for (;;) {
        if (!owned()) return WatchEnd::Released;
        if (probe()) {
            failures = 0;
        } else if (failures == kFailuresThatEnd - 1) {
            return WatchEnd::Lost;
        } else {
            ++failures;
        }
        pause();
    }
}

void* ConfigManager::active_check(void* data) {
    std::unique_ptr<check_data> check(static_cast<check_data*>(data));
    loggerDebug("thread peersock active check id:", check->peerSock);
    ConfigManager* manager = getInstance(false);
    if (manager != nullptr) manager->watchTunnel(*check);
    loggerDebug("active check thread exit");
    return nullptr;
}

// A tunnel the user cleared, or that a newer one replaced, is none of this
// watcher's business any more: no question, no kill, no report.
void ConfigManager::watchTunnel(const check_data& check) {
    pthread_rwlock_rdlock(&check.node->lock);
    std::string user = check.node->getUser();
    std::string host = check.node->getHostname();
    pthread_rwlock_unlock(&check.node->lock);
    std::string id = user + "@" + host;
    auto state = [&] { return tunnelState(id, check.tunnel); };
    WatchEnd end = watchUntilLost(
        [&] { return state() != TunnelState::Gone; },
        [&] {
            // An ssh that ended forwards nothing, whoever answers on its port now.
            return state() == TunnelState::Running &&
                   test_http_server("localhost", transportOf(check.node), "version", check.ssl);
        },
        [] { std::this_thread::sleep_for(kPace); });
    if (end == WatchEnd::Lost) loggerError("in if active checkout errr", kFailuresThatEnd - 1, " usr:", user);
    if (end == WatchEnd::Released || !closeOwnTunnel(id, check.tunnel)) {
        loggerInfo("tunnel watch released id:", id, " sock:", check.peerSock);
        return;
    }
    SendEvent("INFO " + host + "清理隧道进程");
    loggerInfo(host, "清理隧道进程 check_active");
    killTunnelOrReport(user, host, check.transport);
    SendEvent("UPDATESTAT DISCONNECTED " + id);
    // Nothing is left to open again for a deleted row.
    if (!check.node->isDeleted()) SendChoiceEvent("CHANNELCLEAR " + user + " " + host);
}
