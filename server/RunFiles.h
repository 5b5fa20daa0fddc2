#pragma once
// The files that announce a running server (its pid and access token) and their
// removal when the server is stopped.

#include <string>
#include <vector>

// 32 random bytes as lowercase hex; empty when the random source fails.
std::string makeToken();

// Replaces path at once with an owner-only file holding text.
bool writeOwnerOnlyFile(const std::string& path, const std::string& text, std::string& error);

// SIGTERM, SIGINT and SIGHUP remove these paths and end the process.
void removeOnTermination(const std::vector<std::string>& paths);
