#pragma once
// Choosing a free local port: up to ten random draws, each refused when a
// row already uses it or the bind test fails.

#include <functional>
#include <optional>
#include <string>
#include <vector>

constexpr int kPortTries = 10;

// 0 when all kPortTries draws were refused.
int pickFreePort(const std::vector<int>& used, const std::function<int()>& draw,
                 const std::function<bool(int)>& available);

struct PortRange {
    int low;
    int high;
};

// The ports the kernel hands to outgoing connections (ip_local_port_range);
// none when the file cannot be read as two numbers.
std::optional<PortRange> ephemeralPortRange(const std::string& path = "/proc/sys/net/ipv4/ip_local_port_range");

// One port of wanted outside excluded, uniform(low, high) drawing the index;
// any port of wanted when excluded leaves none.
int drawPortOutside(PortRange wanted, std::optional<PortRange> excluded, const std::function<int(int, int)>& uniform);
