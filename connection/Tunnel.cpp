// ConfigManager: the SSH tunnel from a local port to the server's socket on a
// host. Started in the background, registered by row id, probed until the
// server answers through it.

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "AskpassCommand.h"
#include "ConfigManager.h"
#include "EventPipes.h"
#include "KeyPassphrase.h"
#include "FieldCheck.h"
#include "HttpProbe.h"
#include "Logger.h"
#include "ShellQuote.h"
#include "SshTarget.h"

std::map<std::string, FILE*> ConfigManager::sshfds;
std::mutex ConfigManager::mutex;

namespace {

constexpr size_t kMaxCommandLine = 1023;
constexpr int kProbesBefore = 4;
constexpr int kProbesAfter = 9;
constexpr auto kProbePause = std::chrono::milliseconds(1500);

bool probe(ConnectNode* node, bool ssl) { return test_http_server("localhost", node->getTransport(), "version", ssl); }

// Batch mode keeps ssh from asking anybody, so a key with a passphrase goes without it.
std::string tunnelCommand(ConnectNode* node, const std::string& sock, const std::string& target, bool asks) {
    std::string line = "setsid ssh -q";
    if (node->getCompressStat()) line += " -C";
    for (const std::string& word : splitWords(node->getOtherParms())) line += " " + shellQuote(word);
    if (node->getRSAStat()) {
        line += " -o StrictHostKeyChecking=accept-new -o GSSAPIAuthentication=no"
                " -o PreferredAuthentications=password";
    } else {
        line += " -i " + shellQuote(node->getRSAPath()) + (asks ? "" : " -o BatchMode=yes") +
                " -o StrictHostKeyChecking=accept-new -o GSSAPIAuthentication=no";
    }
    // Bound to the address the probe and the browser reach, and ended when
    // that is taken: a forward on the other loopback address alone would run on.
    std::string forward = "127.0.0.1:" + std::to_string(node->getTransport()) + ":" + sock;
    return line + " -o ConnectTimeout=8 -o ExitOnForwardFailure=yes -NL " + shellQuote(forward) + " -p " + std::to_string(node->getPort()) +
           " -- " + shellQuote(target) + " 2>&1 &";
}

bool answersBeforeCreation(const std::string& user, const std::string& host, ConnectNode* node, bool ssl) {
    for (int n = 0; n < kProbesBefore; ++n) {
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

bool answersAfterCreation(ConnectNode* node, bool ssl) {
    for (int n = 1;; ++n) {
        if (probe(node, ssl)) return true;
        if (n == kProbesAfter) return false;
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
// descriptor is read and dropped until the ssh ends.
void drainUntilEnd(FILE* stream) {
    int fd = fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        loggerError("ssh tunnel output not drained:", std::strerror(errno));
        return;
    }
    try {
        std::thread([fd] {
            char buffer[4096];
            ssize_t got;
            while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
            }
            close(fd);
        }).detach();
    } catch (const std::system_error& error) {
        loggerError("ssh tunnel output not drained:", error.what());
        close(fd);
    }
}

}  // namespace

bool ConfigManager::create_sshtunnel(std::string user, std::string host, const char* sock, ConnectNode* node,
                                     const char* password) {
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
    AskpassStart started = startAskpassCommand(environment + command, sockpath, password ? password : "", asks);
    if (started.stream == nullptr) return false;
    FILE* stream = started.stream;
    // ssh asks once it has reached the host: ending unasked, it never got
    // there (unreachable host, closed port) and forwards nothing.
    if (started.handed == PasswordHandoff::Result::Ended) {
        loggerError("ssh tunnel ended before its login id:", id);
        pclose(stream);
        return false;
    }
    bool stored;
    {
        std::lock_guard<std::mutex> guard(mutex);
        stored = sshfds.emplace(id, stream).second;
    }
    if (!stored) {
        // The table keeps the first stream; this one would only leak.
        loggerInfo("ssh tunnel already registered, new stream closed id:", id);
        pclose(stream);
        return true;
    }
    drainUntilEnd(stream);
    return true;
}

bool ConfigManager::closefd(std::string id) {
    loggerDebug("close fd  id:", id);
    bool closed = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto entry = sshfds.find(id);
        if (entry != sshfds.end() && entry->second != nullptr) {
            pclose(entry->second);
            sshfds.erase(entry);
            closed = true;
        }
    }
    loggerDebug("close fd  id end");
    return closed;
}

bool ConfigManager::kill_sshtunnel(const std::string& sock, const std::string& user, const std::string& host) {
    // A line break would split the pattern, and bytes ps shows as "?" would never match.
    if (!acceptsTarget(user, host)) return false;
    if (hasControlChars(sock)) {
        loggerError("tunnel kill refused, control byte in socket path:", printableField(sock));
        return false;
    }
    std::string pattern = "ssh.*NL.*" + regexEscape(sock) + ".*" + regexEscape(user) + ".*" + regexEscape(host);
    // A process list that cannot be read fails the kill; finding nothing to kill does not.
    std::string command = "list=$(ps aux) || exit 1; pids=$(printf '%s\\n' \"$list\" |grep -E " + shellQuote(pattern) +
                          " |grep -v grep |awk '{print $2}'); [ -z \"$pids\" ] || kill -9 $pids";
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
    if (answersBeforeCreation(user, host, node, ssl)) return {true, ""};
    loggerInfo("start create ssh chunnel");
    if (!create_sshtunnel(user, host, sock, node, password)) {
        loggerError("create sshtunnel failed");
        return {false, "create sshtunnel fiiled"};
    }
    std::string id = user + "@" + host;
    if (!answersAfterCreation(node, ssl)) {
        closefd(id);
        loggerError(host, "隧道创建异常，清理残留进程");
        SendEvent("ERROR " + host + "隧道创建异常，清理残留进程");
        killTunnelOrReport(sock, user, host);
        SendEvent("UPDATESTAT DISCONNECTED " + id);
        return {false, "channel create error"};
    }
    loggerInfo("after create chunnel test http server success");
    storePeerSock(node, sock);
    startWatcher(new check_data{ssl, node, sock});
    return {true, ""};
}
