// The status line a host's probe prints, which the host fully controls.
// Parsing it must not fail, and the form of it that goes to the log must
// not hold the token the parser reads from it.

#include "ConfigManager.h"
#include "FuzzCheck.h"
#include "ServerInfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcheck::muteLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string output = fuzzcheck::text(data, size);
    std::string token = ConfigManager::Convert_ServerInfo(output).token;
    std::string logged = withoutTokenValue(output);
    fuzzcheck::require(token.empty() || logged.find(token) == std::string::npos,
                       "the logged line holds the token [" + token + "]: " + logged);
    return 0;
}
