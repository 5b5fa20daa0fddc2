/*
 * Undoes a test connection to the ssh test host. It kills localUser's tunnels to user@host, and a
 * localUser unknown to getpwnam skips only this step. Then, as the host user, it runs the clear
 * script and removes the server directory from that user's home.
 */
#include "HostCleanup.h"

#include <pwd.h>

#include "ConfigManager.h"
#include "ShellQuote.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "TunnelFixtures.h"

namespace testsupport {

void clearTestHostConnection(const std::string& localUser) {
    const std::string& user = testHost().user();
    const passwd* local = getpwnam(localUser.c_str());
    if (local != nullptr) killTunnelsTo(user + "@" + testHost().host(), local->pw_uid);
    shell("runuser -u " + shellQuote(user) + " -- env HOME=" + shellQuote(testHost().home()) +
          " bash -s < ./scripts/clear_connect_server.sh >/dev/null 2>&1; rm -rf " +
          shellQuote(testHost().home() + "/.vireo-ide-server"));
}

}  // namespace testsupport
