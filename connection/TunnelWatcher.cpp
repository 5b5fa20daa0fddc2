// ConfigManager: the watcher of one tunnel, on a detached thread of its own.
// Probes every 10 s and gives the tunnel up at the third failure in a row.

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

int watchUntilLost(const std::function<bool()>& probe, const std::function<void()>& pause) {
    int failures = 0;
    for (;;) {
        if (probe()) {
            failures = 0;
        } else if (failures == kFailuresThatEnd - 1) {
            return failures;
        } else {
            ++failures;
        }
        pause();
    }
}

void* ConfigManager::active_check(void* data) {
    std::unique_ptr<check_data> check(static_cast<check_data*>(data));
    loggerDebug("thread peersock active check id:", check->peerSock);
    int failures = watchUntilLost(
        [&check] { return test_http_server("localhost", transportOf(check->node), "version", check->ssl); },
        [] { std::this_thread::sleep_for(kPace); });
    pthread_rwlock_rdlock(&check->node->lock);
    std::string user = check->node->getUser();
    std::string host = check->node->getHostname();
    pthread_rwlock_unlock(&check->node->lock);
    loggerError("in if active checkout errr", failures, " usr:", user);
    std::string id = user + "@" + host;
    ConfigManager* manager = getInstance(false);
    if (manager != nullptr && manager->closefd(id)) {
        SendEvent("INFO " + host + "清理隧道进程");
        loggerInfo(host, "清理隧道进程 check_active");
        killTunnelOrReport(check->peerSock, user, host);
        SendEvent("UPDATESTAT DISCONNECTED " + id);
    }
    SendChoiceEvent("CHANNELCLEAR " + user + " " + host);
    loggerDebug("active check thread exit");
    return nullptr;
}
