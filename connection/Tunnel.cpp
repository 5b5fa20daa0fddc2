// ConfigManager: the SSH tunnel from a local port to the server's socket on a
// host. Started in the background, registered by row id, probed until the
// server answers through it.

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "AskpassCommand.h"
#include "ConfigManager.h"
#include "EventPipes.h"
#include "KeyPassphrase.h"
#include "ListenerOwner.h"
#include "FieldCheck.h"
#include "HttpProbe.h"
#include "Logger.h"
#include "OwnProcesses.h"
#include "SecretWipe.h"
#include "ShellQuote.h"
#include "SshTarget.h"

std::map<std::string, TunnelEntry> ConfigManager::sshfds;
std::mutex ConfigManager::mutex;

namespace {

constexpr int kProbesBefore = 4;
constexpr int kProbesAfter = 9;
constexpr auto kProbePause = std::chrono::milliseconds(1500);
constexpr const char* kRowDeleted = "row deleted";

// Guarded by the manager's mutex, as the table is.
unsigned long lastSerial = 0;

bool probe(ConnectNode* node, bool ssl) { return test_http_server("localhost", node->getTransport(), "version", ssl); }

// Batch mode keeps ssh from asking anybody, so a key with a passphrase goes without it.
std::string tunnelCommand(ConnectNode* node, const std::string& sock, const std::string& target, bool asks) {
    std::string line = "setsid ssh -q";
    if (node->getCompressStat()) line += " -C";
    for (const std::string& word : splitWords(node->getOtherParms())) line += " " + shellQuote(word);
    line += sshLoginOptions(node, !asks);
    const std::string forward = ConfigManager::tunnelForward(node->getTransport(), sock);
    return line + " -o ConnectTimeout=8 -o ExitOnForwardFailure=yes -NL " + shellQuote(forward) + " -p " + std::to_string(node->getPort()) +
           " -- " + shellQuote(target) + " 2>&1 &";
}

enum class Creation { Answered, Ended, Silent };

// An ssh that has ended forwards nothing: no use probing on.
Creation answersAfterCreation(ConnectNode* node, bool ssl, const std::function<bool()>& ended) {
    for (int n = 1;; ++n) {
        if (probe(node, ssl)) return Creation::Answered;
        if (ended()) return Creation::Ended;
        if (n == kProbesAfter) return Creation::Silent;
        std::this_thread::sleep_for(kProbePause);
    }
}

// The attempt's reader lock is traded for the writer lock, as for a changed architecture.
void storePeerSock(ConnectNode* node, const char* sock) {
    RecordWriteScope writing(node);
    node->setPeerSock(sock);
}

void startWatcher(check_data* data) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &ConfigManager::active_check, data) != 0) {
        loggerError("active check thread create failed");
        delete data;
        return;
    }
    pthread_detach(thread);
}

// Nobody reads a registered tunnel's stream, and a talkative ssh (an extra
// "-v") would stall its forwards once the pipe is full: a copy of the
// descriptor is read and dropped until the ssh ends, which its end tells.
void drainUntilEnd(FILE* stream, const std::shared_ptr<std::atomic<bool>>& ended) {
    int fd = fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        loggerError("ssh tunnel output not drained:", std::strerror(errno));
        return;
    }
    try {
        std::thread([fd, ended] {
            char buffer[4096];
            ssize_t got;
            while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
            }
            close(fd);
            ended->store(true);
        }).detach();
    } catch (const std::system_error& error) {
        loggerError("ssh tunnel output not drained:", error.what());
        close(fd);
    }
}

// A tunnel given up for a newer one of its row: stream closed, and its ssh
// killed by its own pid, since the row's kill takes the newer one too.
void endTunnel(const std::string& id, const TunnelEntry& entry) {
    endPipeHolders(entry.stream, "ssh tunnel replaced, its ssh ended id:" + id);
}

// ssh reads a forward's socket path once more: a backslash escapes the next
// byte (":" included), "%" starts a token and "${" a variable of its environment.
std::string sshForwardPath(const std::string& path) {
    std::string escaped;
    for (size_t n = 0; n < path.size(); ++n) {
        char c = path[n];
        if (c == '\\' || c == ':') escaped += '\\';
        if (c == '%') escaped += '%';
        escaped += c;
        if (c == '$' && n + 1 < path.size() && path[n + 1] == '{') escaped += '\\';
    }
    return escaped;
}

// The arguments of the row's tunnel as tunnelCommand ends them: "-NL" and
// the row's forward, and at the very end "--" and the row's destination.
bool forwardsRowPort(const std::vector<std::string>& arguments, const std::string& forwardStart,
                     const std::string& target) {
    size_t count = arguments.size();
    if (count < 4 || arguments[count - 1] != target || arguments[count - 2] != "--") return false;
    for (size_t n = 1; n + 1 < count; ++n)
        if (arguments[n] == "-NL" && arguments[n + 1].compare(0, forwardStart.size(), forwardStart) == 0) return true;
    return false;
}

}  // namespace

bool ConfigManager::portAnswers(const std::string& user, const std::string& host, ConnectNode* node, bool ssl) {
    for (int n = 0; n < kProbesBefore && !node->isDeleted(); ++n) {
        bool answered = probe(node, ssl);
        loggerDebug("test http server out:", answered);
        if (answered) {
            loggerInfo("test http server success:", user, host);
            return true;
        }
        std::this_thread::sleep_for(kProbePause);
    }
    return false;
}

bool ConfigManager::create_sshtunnel(std::string user, std::string host, const char* sock, ConnectNode* node,
                                     const char* password, unsigned long* serial) {
    if (serial != nullptr) *serial = 0;
    if (!acceptsTarget(user, host)) return false;
    std::string sockpath = handoffSocketPath();
    std::string id = user + "@" + host;
    std::string directory;
    if (!askpassDirectory(directory)) return false;
    std::string environment = askpassEnvironment(directory, sockpath);
    bool asks = node->getRSAStat() || keyNeedsPassphrase(node->getRSAPath());
    std::string command = tunnelCommand(node, sock, id, asks);
    loggerDebug("channel cmd:", command);
    if (command.size() > kMaxCommandLine) {
        loggerError("ssh tunnel command too long, not run: ", command.size(), " bytes");
        return false;
    }
    retireTunnel(id);
    SecretCopy secret(password);
    AskpassStart started = startAskpassCommand(environment + command, sockpath, secret.text(), asks);
    if (started.stream == nullptr) return false;
    FILE* stream = started.stream;
    // ssh asks once it has reached the host: ending unasked, it never got
    // there (unreachable host, closed port) and forwards nothing.
    if (started.handed == PasswordHandoff::Result::Ended) {
        loggerError("ssh tunnel ended before its login id:", id);
        endPipeHolders(stream, "ssh tunnel given up, what it started ended id:" + id);
        return false;
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    drainUntilEnd(stream, ended);
    unsigned long registered = registerTunnel(id, stream, ended);
    if (serial != nullptr) *serial = registered;
    return registered != 0;
}

// A new tunnel is made only when the registered one stopped answering: its
// ssh goes before the new one starts, as it still listens on the port the
// new one must take, and its watcher lets it go.
void ConfigManager::retireTunnel(const std::string& id) {
    std::optional<TunnelEntry> older = takeEntry(id, std::nullopt);
    if (!older) return;
    loggerInfo("ssh tunnel replaces the registered one id:", id);
    endTunnel(id, *older);
}

// Another tunnel of the row registered since this one was started took the
// port first: this one's ssh could not listen there, and goes.
unsigned long ConfigManager::registerTunnel(const std::string& id, FILE* stream,
                                            const std::shared_ptr<std::atomic<bool>>& ended) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (sshfds.try_emplace(id, TunnelEntry{stream, lastSerial + 1, ended}).second) return ++lastSerial;
    }
    loggerError("ssh tunnel given up, another of its row came first id:", id);
    endTunnel(id, TunnelEntry{stream, 0, ended});
    return 0;
}

bool ConfigManager::closefd(std::string id) { return closeEntry(id, std::nullopt, false); }

bool ConfigManager::closeOwnTunnel(const std::string& id, unsigned long serial) {
    return closeEntry(id, serial, false);
}

bool ConfigManager::giveUpOwnTunnel(const std::string& id, unsigned long serial) {
    return closeEntry(id, serial, true);
}

bool ConfigManager::closeEntry(const std::string& id, std::optional<unsigned long> serial, bool endHolders) {
    loggerDebug("close fd  id:", id);
    std::optional<TunnelEntry> entry = takeEntry(id, serial);
    if (entry && endHolders) endPipeHolders(entry->stream, "ssh tunnel given up, ended with what it started id:" + id);
    else if (entry) pclose(entry->stream);
    loggerDebug("close fd  id end");
    return entry.has_value();
}

std::optional<TunnelEntry> ConfigManager::takeEntry(const std::string& id, std::optional<unsigned long> serial) {
    std::lock_guard<std::mutex> guard(mutex);
    auto entry = sshfds.find(id);
    if (entry == sshfds.end() || entry->second.stream == nullptr || (serial && entry->second.serial != *serial))
        return std::nullopt;
    TunnelEntry taken = entry->second;
    sshfds.erase(entry);
    return taken;
}

TunnelState ConfigManager::tunnelState(const std::string& id, unsigned long serial) {
    std::lock_guard<std::mutex> guard(mutex);
    auto entry = sshfds.find(id);
    if (entry == sshfds.end() || entry->second.serial != serial) return TunnelState::Gone;
    return entry->second.ended->load() ? TunnelState::Ended : TunnelState::Running;
}

std::string ConfigManager::tunnelForward(int transport, const std::string& sock) {
    // Bound to the address the probe and the browser reach, and ended when
    // that is taken: a forward on the other loopback address alone would run on.
    return "127.0.0.1:" + std::to_string(transport) + ":" + sshForwardPath(sock);
}

bool ConfigManager::kill_sshtunnel(const std::string& user, const std::string& host, int transport) {
    if (!acceptsTarget(user, host)) return false;
    // The row's port on 127.0.0.1 is one forward's at a time, wherever it
    // leads: the server's socket need not be known, as after a refresh.
    const std::string forwardStart = tunnelForward(transport, "");
    const std::string target = user + "@" + host;
    loggerDebug("kill channel:", target, " forward ", forwardStart);
    bool ended = endOwnProcesses(
        [&](const OwnProcess& process) {
            return process.program == "ssh" && forwardsRowPort(process.arguments, forwardStart, target);
        },
        "ssh tunnel of the row");
    // Whatever the judgement missed (a process it could not read): the port
    // a process of the user's still listens on has no tunnel ended.
    if (ended && loopbackPortHeldByOwn(transport, geteuid())) {
        loggerError("ssh tunnel of the row runs on, its port is held by the user's own process");
        ended = false;
    }
    if (!ended) loggerError("kill channel failed id:", target, " port:", transport);
    return ended;
}

bool ConfigManager::killTunnelOrReport(const std::string& user, const std::string& host, int transport) {
    if (kill_sshtunnel(user, host, transport)) return true;
    // A refused user or host has had its own report, and must not reach an event line.
    if (isSafeUserName(user) && isSafeHostName(host)) {
        loggerError(host, "隧道进程清理失败");
        SendEvent("ERROR " + host + "隧道进程清理失败");
    }
    return false;
}

TestHttpResult ConfigManager::run_tunnel(std::string user, std::string host, ConnectNode* node, const char* sock,
                                         bool ssl, const char* password) {
    loggerDebug("start run tunnel threadid:", std::this_thread::get_id());
    if (portAnswers(user, host, node, ssl)) return {true, ""};
    if (openEnds(node, "the tunnel")) return {false, kRowDeleted};
    loggerInfo("start create ssh chunnel");
    unsigned long tunnel = 0;
    if (!create_sshtunnel(user, host, sock, node, password, &tunnel)) {
        loggerError("create sshtunnel failed");
        return {false, "create sshtunnel fiiled"};
    }
    std::string id = user + "@" + host;
    Creation created = answersAfterCreation(
        node, ssl, [&] { return node->isDeleted() || tunnelState(id, tunnel) == TunnelState::Ended; });
    if (openEnds(node, "the tunnel's answer")) return dropTunnel(id, tunnel, user, host, node->getTransport());
    if (created == Creation::Ended) {
        // A key that needs no passphrase has no hand-off to see ssh end early.
        loggerError("ssh tunnel ended before it answered id:", id);
        closeOwnTunnel(id, tunnel);
        loggerError("create sshtunnel failed");
        return {false, "create sshtunnel fiiled"};
    }
    if (created == Creation::Silent) {
        giveUpOwnTunnel(id, tunnel);
        loggerError(host, "隧道创建异常，清理残留进程");
        SendEvent("ERROR " + host + "隧道创建异常，清理残留进程");
        killTunnelOrReport(user, host, node->getTransport());
        SendEvent("UPDATESTAT DISCONNECTED " + id);
        return {false, "channel create error"};
    }
    loggerInfo("after create chunnel test http server success");
    storePeerSock(node, sock);
    // The store may have waited for a clear of the same record.
    if (openEnds(node, "the tunnel's watcher")) return dropTunnel(id, tunnel, user, host, node->getTransport());
    startWatcher(new check_data{ssl, node, sock, tunnel, node->getTransport()});
    return {true, ""};
}

TestHttpResult ConfigManager::dropTunnel(const std::string& id, unsigned long tunnel, const std::string& user,
                                         const std::string& host, int transport) {
    giveUpOwnTunnel(id, tunnel);
    killTunnelOrReport(user, host, transport);
    return {false, kRowDeleted};
}
