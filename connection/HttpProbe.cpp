#include "HttpProbe.h"

#include <unistd.h>

#include <string>

#include "CommandRunner.h"
#include "ConfigManager.h"
#include "ListenerOwner.h"
#include "Logger.h"
#include "ShellQuote.h"

namespace {

// Only the client's own certificate is trusted: another user may listen on a local port.
std::string trustedCertificate() {
    ConfigManager* manager = ConfigManager::getInstance(false);
    return manager != nullptr ? manager->certificatePath() : "";
}

// The client's certificate and key are on every host it started a server
// on, so a certificate that checks out proves nothing about who listens:
// only a socket of the user's own counts as the client's server or tunnel.
bool heldByAnotherUser(int port) {
    long holder = 0;
    if (!loopbackPortHeldByOther(port, geteuid(), holder)) return false;
    loggerError("test_http_server: port ", port, " is held by another user, uid ", holder);
    return true;
}

// The port was free at the first look, or changed hands since: the answer
// counts only when the user's own socket holds the port now.
bool heldByTheUser(int port) {
    if (loopbackPortHeldByOwn(port, geteuid())) return true;
    loggerError("test_http_server: port ", port, " answered, but no socket of the user's listens there");
    return false;
}

}  // namespace

// One short try: a peer that accepts and never answers must not hold the
// GUI thread or a watcher for wget's default quarter of an hour. IPv4 alone:
// the client's servers and tunnels hold 127.0.0.1, and "localhost" may name
// ::1 first, where anybody may listen on the same port.
std::string httpProbeCommand(const std::string& address, const std::string& certificate) {
    return "wget -4 --server-response --ca-certificate=" + shellQuote(certificate) +
           " --connect-timeout=4 --read-timeout=4 --tries=1 -qO - " + shellQuote(address) + " 2>&1";
}

bool test_http_server(const char* host, int port, const char* path, bool ssl) {
    if (heldByAnotherUser(port)) return false;
    std::string address = std::string(ssl ? "https://" : "http://") + host + ":" + std::to_string(port) + "/" + path;
    Collected probe = runToEnd(httpProbeCommand(address, trustedCertificate()));
    if (probe.end != CommandEnd::Ended || probe.output.empty()) return false;
    const std::string line = probe.output.substr(0, probe.output.find('\n'));  // one log line per entry
    loggerDebug("test_http_server:", line);
    bool answered = line.find("200") != std::string::npos;
    if (!answered) loggerError("test_http_server:", line);
    return answered && heldByTheUser(port);
}
