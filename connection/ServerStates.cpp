// The server states of one attempt. Each state calls the next on this
// thread: install → start → running, deploy → start → running.
#include "CommandRunner.h"
#include "ConfigManager.h"
#include "EventPipes.h"
#include "Logger.h"
#include "SecretWipe.h"
#include "ServerInfo.h"
#include "Tunnel.h"

namespace {

// Texts looked for in a script's output: the first shows that a server started, the second that a
// download installed the package.
constexpr const char* BOUND_MARK = "Server bound to";
constexpr const char* INSTALLED_MARK = "DEPLOYSUCCESS";

bool holds(const std::string& text, const char* mark) { return text.find(mark) != std::string::npos; }

}  // namespace

// Entry to the state chain; each state may call back in here with the next state, all on the
// caller's thread.
void ConfigManager::Server_Stat_Handle(std::string user, std::string host, ConnectNode* node, std::string token,
                                       ServerStat state, std::string hashkey, const char* password,
                                       std::string version, std::string pkgpath) {
    loggerDebug("server stat handle :", state);
    // Stops before any work once openEnds reports true for this node.
    if (openEnds(node, "its server state")) return;
    // The states get the copy's text; when they call back in, they pass it again as a C string,
    // and a fresh copy is made.
    SecretCopy secret(password);
    switch (state) {
        case STAT_RUNNING: runningState(user, host, node, token, hashkey, secret.text()); break;
        case STAT_TOSTART: toStartState(user, host, node, hashkey, secret.text(), version); break;
        case STAT_DOWNLOAD: downloadState(user, host, node, hashkey, secret.text(), version); break;
        // No default case: any other value does nothing.
        case STAT_DEPLOY: deployState(user, host, node, hashkey, secret.text(), version, pkgpath); break;
    }
}

void ConfigManager::runningState(const std::string& user, const std::string& host, ConnectNode* node,
                                 const std::string& token, const std::string& hashkey, const std::string& password) {
    loggerInfo("server start handle running");
    std::string rowId = user + "@" + host;
    // The socket path is used only by the remote tunnel; the local branch never reads it.
    std::string sock = serverSocketPath(user, hashkey, hostHome(user, host, node));
    if (isLocalConnection(host)) {
        // The local server listens on the local port itself, no tunnel: the
        // port may since have changed or be held by another user's server,
        // which must not get the token.
        loggerDebug("start running localhost");
        bool answers = portAnswers(user, host, node, ssl);
        // Checked again after the slow port probe, so an ended open starts no browser.
        if (openEnds(node, "the browser")) return;
        if (!answers) {
            reportNoServer(host, rowId);
            return;
        }
        SendEvent("UPDATESTAT SUCCESS " + rowId);
        startBrowser(host, node, token);
        return;
    }
    loggerDebug("start run tunnel");
    // Forwards to the server's socket on the host.
    TestHttpResult tunnel = run_tunnel(user, host, node, sock.c_str(), ssl, password.c_str());
    if (openEnds(node, "the browser")) return;
    if (!tunnel.status) {
        reportNoServer(host, rowId);
        return;
    }
    SendEvent("UPDATESTAT SUCCESS " + rowId);
    SendEvent("SUCCESS " + host + "隧道连接成功");
    startBrowser(host, node, token);
}

// The local row reports a port without the client's server as a failed tunnel.
void ConfigManager::reportNoServer(const std::string& host, const std::string& rowId) {
    loggerError(host, "隧道创建失败");
    SendEvent("ERROR " + host + "隧道创建失败");
    SendEvent("UPDATESTAT UNCONNECTED " + rowId);
}

void ConfigManager::startBrowser(const std::string& host, ConnectNode* node, const std::string& token) {
    if (run_browser(token, node->getTransport(), node->getBrowserStat(), node->getBrowserPath()))
        SendEvent("SUCCESS " + host + "打开浏览器");
    else
        SendEvent("ERROR 打开浏览器失败");
}

// Starts the server, takes the token from its output and moves on to the running state.
void ConfigManager::toStartState(const std::string& user, const std::string& host, ConnectNode* node,
                                 const std::string& hashkey, const std::string& password, const std::string& version) {
    loggerInfo("server start handle TOSTART");
    if (isLocalConnection(host))
        loggerInfo("server start handle TOSTART localhost:", user, host, node->getTransport());
    std::optional<cmd_out> started = startServer(user, host, node, hashkey, password);
    if (!started) return;
    // Either a failed run or output without the bound mark counts as a failed start; the output is
    // logged only up to its first "=".
    if (!started->status || !holds(started->output, BOUND_MARK)) {
        SendEvent("ERROR 服务启动失败");
        loggerError(withoutStartToken(started->output));
        return;
    }
    std::string token = startScriptToken(started->output);
    // An empty token is only logged: no event is sent and the row's state is left as it is.
    if (token.empty()) {
        loggerError("server start handle TOSTART get token null");
        return;
    }
    // The package path is not needed once the server is up, so it is passed empty.
    Server_Stat_Handle(user, host, node, token, STAT_RUNNING, hashkey, password.c_str(), version, "");
}

// The local server listens on the row's port; a remote one on its socket.
std::optional<cmd_out> ConfigManager::startServer(const std::string& user, const std::string& host,
                                                  ConnectNode* node, const std::string& hashkey,
                                                  const std::string& password) {
    bool local = isLocalConnection(host);
    // A local server is given the row's port; a remote one gets 0 and is reached through its
    // socket.
    std::string command =
        Command_Run_Server(user, host, local ? node->getTransport() : 0, hashkey, local, node, password.c_str());
    // An empty command means the certificate copy failed; Command_Run_Server has already sent the
    // error.
    if (command.empty()) return std::nullopt;
    return runOnHost(user, host, command, password, node, RemoteCommand::Start);
}

void ConfigManager::downloadState(const std::string& user, const std::string& host, ConnectNode* node,
                                  const std::string& hashkey, const std::string& password, const std::string& version) {
    cmd_out started;
    SendEvent("INFO 准备下载服务包");
    loggerInfo("server start handle Download");
    // Only the sources install method downloads; any other method returns here without an event.
    if (getInstallEnumValue(node->getInstallMethod()) != INSTALL_SOURCES) return;

    bool local = isLocalConnection(host);
    cmd_out download =
        runOnHost(user, host, "./scripts/download_serverpackage.sh", password, node, RemoteCommand::Deploy);
    if (local) loggerInfo("server start handle TOSTART localhost:", user, host, node->getTransport());
    // Success needs both a good run and the install mark in the output.
    if (download.status && holds(download.output, INSTALLED_MARK)) {
        if (!local) SendEvent("INFO 启动服务");
        std::optional<cmd_out> run = startServer(user, host, node, hashkey, password);
        if (!run) return;
        started = *run;
        // A failed remote start is reported here; a local one reaches the check below without a
        // message of its own.
        if (!local && !started.status) {
            loggerError("启动服务失败:", withoutStartToken(started.output));
            SendEvent("ERROR 启动服务失败");
        }
    } else if (!local) {
        SendEvent("ERROR 服务包下载失败");
        loggerError("DOWNLOAD ERROR:", download.output);
    }

    // Also reached when the download failed; then started is still the default-constructed result
    // and no start was run.
    if (!started.status || !holds(started.output, BOUND_MARK)) {
        SendEvent("ERROR 服务启动失败");
        loggerError(withoutStartToken(started.output));
        return;
    }
    // This run only proves the installation; the start state's run gives the token.
    loggerDebug("server start handle after deploy to  start");
    // The next state starts the server again, this time to read its token.
    Server_Stat_Handle(user, host, node, "", STAT_TOSTART, hashkey, password.c_str(), version, "");
    loggerDebug("server start handle after deploy to  start end");
}

void ConfigManager::deployState(const std::string& user, const std::string& host, ConnectNode* node,
                                const std::string& hashkey, const std::string& password, const std::string& version,
                                const std::string& pkgpath) {
    SendEvent("INFO 开始部署环境");
    // Only the local install method deploys a package.
    if (getInstallEnumValue(node->getInstallMethod()) != INSTALL_LOCAL) return;
    loggerInfo("server start handle DEPLOY:", pkgpath);
    if (pkgpath.empty()) return;
    // deploy_pkg logs its own failures, and for most of them also sends events; any failure ends
    // the chain here.
    if (deploy_pkg(user, host, node, password.c_str(), version, pkgpath) != 0) return;
    loggerDebug("server start handle after deploy to  start");
    // After a successful deploy the chain goes on to start the server with an empty token.
    Server_Stat_Handle(user, host, node, "", STAT_TOSTART, hashkey, password.c_str(), version, "");
    loggerDebug("server start handle after deploy to  start end");
}
