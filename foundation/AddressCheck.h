#pragma once
// Checks of a host address typed into the add form.

#include <string>

// Four dot-joined groups of 1-3 digits; group values are not checked.
bool isValidIPv4(const char* text);
// Exactly eight colon-joined groups of 1-4 hex digits; no "::" shortening.
bool isValidIPv6(const char* text);
// The last address the resolver lists for host, or "" when it does not resolve.
std::string hostname_to_ip(const char* host);
