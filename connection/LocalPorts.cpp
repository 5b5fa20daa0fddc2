#include "LocalPorts.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "ConfigManager.h"
#include "Logger.h"
#include "TableItem.h"

namespace {
// A fresh generator per call: no state survives a call or is shared between threads.
int drawUniform(int low, int high) {
    std::random_device source;
    std::mt19937 generator(source());
    return std::uniform_int_distribution<int>(low, high)(generator);
}
}  // namespace

int pickFreePort(const std::vector<int>& used, const std::function<int()>& draw,
                 const std::function<bool(int)>& available) {
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        int port = draw();
        loggerDebug("get random port:", port);
        if (std::find(used.begin(), used.end(), port) == used.end() && available(port)) return port;
    }
    return 0;
}

std::vector<int> ConfigManager::GetUsedTransPort() {
    std::vector<int> ports;
    for (TableItem* item : ItemLists) {
        ConnectNode* node = item->getNode();
        if (node != nullptr && node->getTransport() != 0) ports.push_back(node->getTransport());
    }
    return ports;
}

int ConfigManager::GetRandomPort() { return drawUniform(30000, 65000); }

int ConfigManager::GetRandomSockNum() { return drawUniform(1, 2147483647); }

bool ConfigManager::isPortAvailable(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        loggerDebug("portavailable socket failed");
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

int ConfigManager::getValidablePort(const std::function<int()>& draw) {
    return pickFreePort(GetUsedTransPort(), draw, isPortAvailable);
}
