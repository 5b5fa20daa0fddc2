// ConfigManager: the SSH tunnel from a local port to the server's socket on a
// host. Started in the background, registered by row id, probed until the
// server answers through it.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "AskpassCommand.h"
#include "ConfigManager.h"
#include "EventPipes.h"
#include "KeyPassphrase.h"
#include "FieldCheck.h"
#include "HttpProbe.h"
#include "Logger.h"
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
    // Bound to the address the probe and the browser reach, and ended when
    // that is taken: a forward on the other loopback address alone would run on.
    std::string forward = "127.0.0.1:" + std::to_string(node->getTransport()) + ":" + sock;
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

bool isProcessDirectory(const dirent* entry) {
    return entry->d_name[0] != '\0' && std::string(entry->d_name).find_first_not_of("0123456789") == std::string::npos;
}

bool holdsDescriptor(const std::string& process, const std::string& link) {
    const std::string fdDirectory = "/proc/" + process + "/fd";
    DIR* fds = opendir(fdDirectory.c_str());
    if (fds == nullptr) return false;
    bool holds = false;
    char target[64];
    while (dirent* fd = readdir(fds)) {
        ssize_t size = readlinkat(dirfd(fds), fd->d_name, target, sizeof target);
        if (size > 0 && link.compare(0, std::string::npos, target, static_cast<size_t>(size)) == 0) {
            holds = true;
            break;
        }
    }
    closedir(fds);
    return holds;
}

// A child another thread has forked but that has not yet run its program
// holds a copy of every descriptor of this process, the tunnel's pipe too.
bool isForkOfThisProgram(int proc, const char* process, const struct stat& ownProgram) {
    struct stat program {};
    return fstatat(proc, (std::string(process) + "/exe").c_str(), &program, 0) == 0 &&
           program.st_dev == ownProgram.st_dev && program.st_ino == ownProgram.st_ino;
}

// The user's processes, this one aside, that hold the pipe of a tunnel's
// stream: its ssh, which writes to it, and whatever that ssh started. No
// other process gets the pipe, so no pattern is needed to find them.
std::vector<pid_t> pipeWriters(FILE* stream) {
    struct stat pipe {};
    if (fstat(fileno(stream), &pipe) != 0) return {};
    const std::string link = "pipe:[" + std::to_string(pipe.st_ino) + "]";
    const std::string self = std::to_string(getpid());
    struct stat ownProgram {};
    stat("/proc/self/exe", &ownProgram);
    std::vector<pid_t> writers;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return writers;
    while (dirent* entry = readdir(proc)) {
        struct stat owner {};
        if (!isProcessDirectory(entry) || entry->d_name == self ||
            fstatat(dirfd(proc), entry->d_name, &owner, 0) != 0 || owner.st_uid != geteuid() ||
            isForkOfThisProgram(dirfd(proc), entry->d_name, ownProgram))
            continue;
        if (holdsDescriptor(entry->d_name, link)) writers.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
    }
    closedir(proc);
    return writers;
}

// A tunnel given up for a newer one of its row: stream closed, and its ssh
// killed by its own pid, since the row's kill pattern takes the newer one too.
void endTunnel(const std::string& id, const TunnelEntry& entry) {
    for (pid_t pid : pipeWriters(entry.stream)) {
        loggerInfo("ssh tunnel replaced, its ssh ended id:", id, " pid:", pid);
        kill(pid, SIGKILL);
    }
    pclose(entry.stream);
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
        pclose(stream);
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

bool ConfigManager::closefd(std::string id) { return closeEntry(id, std::nullopt); }

bool ConfigManager::closeOwnTunnel(const std::string& id, unsigned long serial) { return closeEntry(id, serial); }

bool ConfigManager::closeEntry(const std::string& id, std::optional<unsigned long> serial) {
    loggerDebug("close fd  id:", id);
    std::optional<TunnelEntry> entry = takeEntry(id, serial);
    if (entry) pclose(entry->stream);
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

bool ConfigManager::kill_sshtunnel(const std::string& sock, const std::string& user, const std::string& host) {
    // A line break would split the pattern, and bytes ps shows as "?" would never match.
    if (!acceptsTarget(user, host)) return false;
    if (hasControlChars(sock)) {
        loggerError("tunnel kill refused, control byte in socket path:", printableField(sock));
        return false;
    }
    std::string pattern = "ssh.*NL.*" + regexEscape(sock) + ".*" + regexEscape(user) + ".*" + regexEscape(host);
    // A process list that cannot be read fails the kill; finding nothing to
    // kill does not. The list is taken before anything else runs, so the one
    // line of the kill itself in it is its own shell's, holding the pattern.
    // Only the user's own processes: another user's matching ssh is none of
    // this client's tunnels.
    std::string command = "list=$(ps -u " + std::to_string(geteuid()) +
                          " -o pid=,args=) || exit 1; pids=$(printf '%s\\n' \"$list\" |grep -E " +
                          shellQuote(pattern) + " |awk -v self=$$ '$1 != self {print $1}'); [ -z \"$pids\" ] || kill -9 $pids";
    loggerDebug("kill channel:", command);
    int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        loggerError("kill channel failed, status:", status);
        return false;
    }
    return true;
}

bool ConfigManager::killTunnelOrReport(const std::string& sock, const std::string& user, const std::string& host) {
    if (kill_sshtunnel(sock, user, host)) return true;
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
    if (openEnds(node, "the tunnel's answer")) return dropTunnel(id, tunnel, sock, user, host);
    if (created == Creation::Ended) {
        // A key that needs no passphrase has no hand-off to see ssh end early.
        loggerError("ssh tunnel ended before it answered id:", id);
        closeOwnTunnel(id, tunnel);
        loggerError("create sshtunnel failed");
        return {false, "create sshtunnel fiiled"};
    }
    if (created == Creation::Silent) {
        closeOwnTunnel(id, tunnel);
        loggerError(host, "隧道创建异常，清理残留进程");
        SendEvent("ERROR " + host + "隧道创建异常，清理残留进程");
        killTunnelOrReport(sock, user, host);
        SendEvent("UPDATESTAT DISCONNECTED " + id);
        return {false, "channel create error"};
    }
    loggerInfo("after create chunnel test http server success");
    storePeerSock(node, sock);
    // The store may have waited for a clear of the same record.
    if (openEnds(node, "the tunnel's watcher")) return dropTunnel(id, tunnel, sock, user, host);
    startWatcher(new check_data{ssl, node, sock, tunnel});
    return {true, ""};
}

TestHttpResult ConfigManager::dropTunnel(const std::string& id, unsigned long tunnel, const char* sock,
                                         const std::string& user, const std::string& host) {
    closeOwnTunnel(id, tunnel);
    killTunnelOrReport(sock, user, host);
    return {false, kRowDeleted};
}
