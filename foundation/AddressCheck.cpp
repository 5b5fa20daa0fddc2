/*
 * Checks address text as fixed counts of digit groups, and turns a host name into printable
 * address text through the resolver. isGroupList walks the text once, ending each group at its
 * first non-digit.
 */
#include "AddressCheck.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>

#include "Logger.h"

// count groups of 1..maxDigits characters accepted by isDigit, joined by separator.
static bool isGroupList(const char* text, int count, size_t maxDigits, char separator, int (*isDigit)(int)) {
    for (int group = 0; group < count; ++group) {
        size_t digits = 0;
        while (isDigit(static_cast<unsigned char>(*text))) {
            ++text;
            // A group longer than maxDigits fails at once: "1234.1.1.1" stops on the fourth digit.
            if (++digits > maxDigits) return false;
        }
        if (digits == 0) return false;
        if (group + 1 < count && *text++ != separator) return false;
    }
    // Anything after the last group fails, so "1.2.3.4." is rejected.
    return *text == '\0';
}

bool isValidIPv4(const char* text) { return isGroupList(text, 4, 3, '.', isdigit); }

bool isValidIPv6(const char* text) { return isGroupList(text, 8, 4, ':', isxdigit); }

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
    // Each entry overwrites address, so the last one listed is returned.
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        const void* raw =
            entry->ai_family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr);
        // Any family other than AF_INET is read as IPv6.
        inet_ntop(entry->ai_family == AF_INET ? AF_INET : AF_INET6, raw, address, sizeof address);
    }
    freeaddrinfo(list);
    return address;
}
