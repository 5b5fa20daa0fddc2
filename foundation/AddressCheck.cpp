#include "AddressCheck.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <regex>

#include "Logger.h"

bool isValidIPv4(const char* text) {
    std::regex pattern("^(?:[0-9]{1,3}\\.){3}[0-9]{1,3}$");
    return std::regex_match(text, pattern);
}

bool isValidIPv6(const char* text) {
    std::regex pattern("^([0-9a-fA-F]{1,4}:){7}[0-9a-fA-F]{1,4}$");
    return std::regex_match(text, pattern);
}

std::string hostname_to_ip(const char* host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0) {
        loggerError("getaddrinfo: failed");
        return "";
    }
    char address[INET6_ADDRSTRLEN] = "";
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        const void* raw =
            entry->ai_family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr);
        inet_ntop(entry->ai_family == AF_INET ? AF_INET : AF_INET6, raw, address, sizeof address);
    }
    freeaddrinfo(list);
    return address;
}
