/*
 * Picks random local ports for connections. Draws come from 30000–65000 outside the kernel's range
 * for outgoing connections. A draw is refused when a table row's transport already uses it or a
 * bind test on it fails. getValidablePort ties these together: it gathers the used ports, then
 * calls pickFreePort with a caller-supplied draw and isPortAvailable as the test.
 */
#include "LocalPorts.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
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

std::optional<PortRange> ephemeralPortRange(const std::string& path) {
    std::ifstream file(path);
    PortRange range{};
    // A missing file, text that is not two integers, or low above high all give nullopt, and
    // drawPortOutside then draws from the whole wanted range.
    if (!(file >> range.low >> range.high) || range.low > range.high) return std::nullopt;
    return range;
}

int drawPortOutside(PortRange wanted, std::optional<PortRange> excluded, const std::function<int(int, int)>& uniform) {
    if (!excluded) return uniform(wanted.low, wanted.high);
    // Example: wanted 30000–65000 and excluded 32768–60999 give below 2768 and above 4001. Index
    // 2767 maps to 32767, and index 2768 maps to 65000-4001+1 = 61000.
    int below = std::clamp(excluded->low - wanted.low, 0, wanted.high - wanted.low + 1);
    int above = std::clamp(wanted.high - excluded->high, 0, wanted.high - wanted.low + 1);
    // The excluded range covers all of wanted, so no port lies outside it and any wanted port is
    // drawn.
    if (below + above == 0) return uniform(wanted.low, wanted.high);
    int index = uniform(0, below + above - 1);
    return index < below ? wanted.low + index : wanted.high - above + 1 + (index - below);
}

int pickFreePort(const std::vector<int>& used, const std::function<int()>& draw,
                 const std::function<bool(int)>& available) {
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        int port = draw();
        loggerDebug("get random port:", port);
        // Ports listed in used are checked first, so they never reach the bind test.
        if (std::find(used.begin(), used.end(), port) == used.end() && available(port)) return port;
    }
    return 0;
}

std::vector<int> ConfigManager::GetUsedTransPort() {
    std::vector<int> ports;
    for (TableItem* item : ItemLists) {
        ConnectNode* node = item->getNode();
        // A transport of 0 is not a port in use.
        if (node != nullptr && node->getTransport() != 0) ports.push_back(node->getTransport());
    }
    return ports;
}

// An outgoing connection holds its port, and its TIME_WAIT a minute longer:
// a tunnel or server bound to a port of that range would fail now and then.
int ConfigManager::GetRandomPort() { return drawPortOutside({30000, 65000}, ephemeralPortRange(), drawUniform); }

int ConfigManager::GetRandomSockNum() { return drawUniform(1, 2147483647); }

bool ConfigManager::isPortAvailable(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        loggerDebug("portavailable socket failed");
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binding to INADDR_ANY fails when the port is taken on any local IPv4 address.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

int ConfigManager::getValidablePort(const std::function<int()>& draw) {
    return pickFreePort(GetUsedTransPort(), draw, isPortAvailable);
}
