#pragma once
// The status line a host's probe prints, as parsed.

#include <string>
#include <vector>

struct ServerInfo {
    std::string arch;
    std::string os;
    std::string version;
    std::string SourceVerson;
    std::string token;
    int isrunning = 0;
    int otherusing = 0;
    int ready = 0;
    bool ssl = false;
};

// Machine architectures a server package exists for, compared exactly.
extern const std::vector<std::string> archs;

// The status line with the value of its token field left out, fit for the log.
std::string withoutTokenValue(const std::string& statusLine);
// A start output cut after its first "=": everything after it counts as the token.
std::string withoutStartToken(const std::string& startOutput);
// Whatever a command on a host printed, fit for the log: without a status
// line's token, a start output's token, or the secret the user typed.
std::string withoutSecrets(const std::string& output, const std::string& secret);
