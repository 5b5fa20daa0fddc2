#include "ListenerOwner.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FileText.h"

namespace {

constexpr const char* kListenState = "0A";
// Field numbers of a row: "sl local_address rem_address st ... uid".
constexpr size_t kLocalField = 1, kStateField = 3, kUidField = 7;

// The kernel prints each 32-bit word of an address as its value in host order.
std::string word(uint32_t networkOrder) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", networkOrder);
    return text;
}

std::string portText(int port) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(port) & 0xFFFF);
    return text;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = line.find_first_not_of(' ');
    while (at != std::string::npos) {
        size_t end = line.find(' ', at);
        fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return fields;
}

// Adds the uids of the table's listening rows whose local address is `address`.
void collectListeners(const std::string& table, const std::string& address, std::vector<uid_t>& uids) {
    size_t start = table.find('\n');  // the heading
    while (start != std::string::npos && start + 1 < table.size()) {
        size_t end = table.find('\n', start + 1);
        std::vector<std::string> fields =
            fieldsOf(table.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
        start = end;
        if (fields.size() <= kUidField || fields[kStateField] != kListenState || fields[kLocalField] != address)
            continue;
        // A uid that does not read as one is nobody's the client could be.
        const char* text = fields[kUidField].c_str();
        char* rest = nullptr;
        unsigned long uid = std::strtoul(text, &rest, 10);
        uids.push_back(*rest == '\0' && rest != text ? static_cast<uid_t>(uid) : static_cast<uid_t>(-1));
    }
}

// False when the table of IPv4 sockets cannot be read: then nobody can tell.
bool loopbackListeners(int port, std::vector<uid_t>& uids) {
    std::string tcp, tcp6;
    if (!readFileText("/proc/net/tcp", tcp)) return false;
    readFileText("/proc/net/tcp6", tcp6);  // absent when IPv6 is off
    uids = loopbackListenerUids(tcp, tcp6, port);
    return true;
}

}  // namespace

std::vector<uid_t> loopbackListenerUids(const std::string& tcp, const std::string& tcp6, int port) {
    const std::string onPort = ":" + portText(port);
    const std::string zero = word(0);
    const std::string loopback = word(htonl(INADDR_LOOPBACK));
    const std::string mappedPrefix = zero + zero + word(htonl(0xFFFF));
    std::vector<uid_t> uids;
    // A socket bound to the address itself takes the connection before any wildcard one.
    collectListeners(tcp, loopback + onPort, uids);
    collectListeners(tcp6, mappedPrefix + loopback + onPort, uids);
    if (!uids.empty()) return uids;
    // [::ffff:0.0.0.0] on a socket that takes IPv4 too is the IPv4 wildcard.
    collectListeners(tcp, zero + onPort, uids);
    collectListeners(tcp6, zero + zero + zero + zero + onPort, uids);
    collectListeners(tcp6, mappedPrefix + zero + onPort, uids);
    return uids;
}

bool loopbackPortHeldByOther(int port, uid_t own, long& holder) {
    std::vector<uid_t> uids;
    if (!loopbackListeners(port, uids)) {
        holder = -1;
        return true;
    }
    for (uid_t uid : uids) {
        if (uid == own) continue;
        holder = static_cast<long>(uid);
        return true;
    }
    return false;
}

bool loopbackPortHeldByOwn(int port, uid_t own) {
    std::vector<uid_t> uids;
    if (!loopbackListeners(port, uids) || uids.empty()) return false;
    for (uid_t uid : uids)
        if (uid != own) return false;
    return true;
}
