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
    // The account's home as the host reported it: absolute, without control
    // bytes; "" when the host said nothing usable.
    std::string home;
    int isrunning = 0;
    int otherusing = 0;
    int ready = 0;
    bool ssl = false;
};

// Machine architectures a server package exists for, compared exactly.
extern const std::vector<std::string> archs;

// The home of a status line's "home" field: "%" and two hex digits stand for
// a byte. "" unless it decodes to an absolute path without control bytes.
std::string reportedHome(const std::string& encoded);
// The status line with the value of its token field left out, fit for the log.
std::string withoutTokenValue(const std::string& statusLine);
// A start output cut after its first "=": everything after it counts as the token.
std::string withoutStartToken(const std::string& startOutput);
// Whatever a command on a host printed, fit for the log: without a status
// line's token, a start output's token, or the secret the user typed.
std::string withoutSecrets(const std::string& output, const std::string& secret);
