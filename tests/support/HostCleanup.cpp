#include "HostCleanup.h"

#include "ConfigManager.h"
#include "ShellQuote.h"
#include "TestHost.h"
#include "TestSupport.h"

namespace testsupport {

void clearTestHostConnection(const std::string& localUser) {
    const std::string& user = testHost().user();
    std::string session =
        ConfigManager::createHash(localUser + ConfigManager::getHostUUID() + user + testHost().host());
    ConfigManager::kill_sshtunnel(ConfigManager::serverSocketPath(user, session), user, testHost().host());
    shell("runuser -u " + shellQuote(user) + " -- env HOME=" + shellQuote(testHost().home()) +
          " bash -s < ./scripts/clear_connect_server.sh >/dev/null 2>&1; rm -rf " +
          shellQuote(testHost().home() + "/.vireo-ide-server"));
}

}  // namespace testsupport
