#pragma once
// Choosing a free local port: up to ten random draws, each refused when a
// row already uses it or the bind test fails.

#include <functional>
#include <vector>

constexpr int kPortTries = 10;

// 0 when all kPortTries draws were refused.
int pickFreePort(const std::vector<int>& used, const std::function<int()>& draw,
                 const std::function<bool(int)>& available);
