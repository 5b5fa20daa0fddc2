// The status line a host's probe prints, which the host fully controls.
// Parsing it must not fail, and the form of it that goes to the log must
// hold nothing the parser would read as a token.

#include "ConfigManager.h"
#include "FuzzCheck.h"
#include "ServerInfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcheck::muteLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string output = fuzzcheck::text(data, size);
    ConfigManager::Convert_ServerInfo(output);
    std::string logged = withoutTokenValue(output);
    ServerInfo fromLog = ConfigManager::Convert_ServerInfo(logged);
    fuzzcheck::require(fromLog.token.empty(), "the logged line still carries the token [" + fromLog.token + "]");
    return 0;
}
