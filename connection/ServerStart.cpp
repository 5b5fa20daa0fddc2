// Putting the server package and the certificate files on a target, and the
// command that starts the server there.
#include <functional>

#include "Certificate.h"
#include "CommandRunner.h"
#include "ConfigManager.h"
#include "EventPipes.h"
#include "Logger.h"
#include "PackageCopy.h"
#include "SecretWipe.h"
#include "ShellQuote.h"
#include "SshTarget.h"

namespace {

// "~" names the target user's home, so it stays outside the quotes.
constexpr const char* TARGET_KEY = "~/.vireo-ide-server/.vireoideteam.key";
constexpr const char* TARGET_CERT = "~/.vireo-ide-server/.vireoideteam.pem";

// A failed install leaves whatever the host ran before, or nothing: the row is not connected.
void reportInstallFailure(const char* logText, const std::string& output, const char* notice,
                          const std::string& rowId) {
    loggerError(logText, output);
    SendEvent(notice);
    SendEvent("UPDATESTAT UNCONNECTED " + rowId);
}

// A remote command line is read once more by the host's shell, so a word on
// it is quoted for that shell as well.
std::string hostWord(const std::string& word, bool isLocal) {
    return isLocal ? shellQuote(word) : shellQuote(shellQuote(word));
}

void reportCopyFailure(const char* logText) {
    loggerError(logText);
    SendEvent("INFO 部署服务拷贝文件失败");
}

int deployLocally(const std::string& pkgpath, const std::string& name, const std::string& rowId,
                  const std::function<cmd_out(const std::string&)>& install) {
    LocalPackageCopy copy(pkgpath, name);
    if (copy.path().empty()) {
        reportCopyFailure("部署服务拷贝文件失败");
        return -1;
    }
    cmd_out installed = install(copy.path());
    if (installed.status && installed.output.empty()) return 0;
    reportInstallFailure("", installed.output, "INFO 部署环境执行失败", rowId);
    return -1;
}

}  // namespace

std::string ConfigManager::serverSocketPath(const std::string& user, const std::string& hashkey) {
    std::string home = user == "root" ? std::string("/root") : "/home/" + user;
    return home + "/.vireo-ide-server/data/." + hashkey + ".sock";
}

std::string ConfigManager::serverStartCommand(const std::string& hashkey, int port, bool ssl, bool isLocal,
                                              const std::string& rowId) {
    return " ./scripts/command_run_server.sh  " + shellQuote(hashkey) + " " + std::to_string(port) + " " +
           (ssl ? "true" : "false") + " " + (isLocal ? "true" : "false") + " " + hostWord(rowId, isLocal);
}

int ConfigManager::deploy_pkg(std::string user, std::string host, ConnectNode* node, const char* password,
                              std::string version, std::string pkgpath) {
    if (!FileExist(pkgpath)) {
        loggerError("下载文件不存在 ", pkgpath);
        return -1;
    }
    std::string name = "vireo-ide-server_" + version + "_" + node->getArch() + ".tar.gz";
    loggerDebug(" dpkgpath :", pkgpath);
    std::string rowId = user + "@" + host;
    bool local = isLocalConnection(host);
    SecretCopy secret(password);
    auto install = [&](const std::string& path) {
        return runOnHost(user, host, "./scripts/dpkg_server.sh " + hostWord(path, local), secret.text(), node,
                         RemoteCommand::Deploy);
    };
    if (local) return deployLocally(pkgpath, name, rowId, install);

    HostCommand onHost = [&](const std::string& program, const std::string& arguments) {
        return sshpass_cmd(program, arguments, secret.text(), node);
    };
    std::string copy = copyToHostPrivateDirectory(onHost, user, host, pkgpath, name);
    if (copy.empty()) {
        reportCopyFailure("部署服务scp失败");
        return -1;
    }
    cmd_out installed = install(copy);
    // The install script's exit status tells; its output, with whatever the
    // host's shell start files print, only says why.
    if (!installed.status || installed.exitStatus != 0) {
        reportInstallFailure("部署失败:", installed.output, "INFO 部署服务失败", rowId);
        return -1;
    }
    return 0;
}

std::string ConfigManager::Command_Run_Server(std::string user, std::string host, int port, std::string hashkey,
                                              bool isLocal, ConnectNode* node, const char* password) {
    loggerDebug("start Command Run Server");
    std::string certpath = certificatePath();
    std::string keypath = keyPath();
    ensure_certificate_files(keypath, certpath);

    // The key goes first: a target never gets a certificate without its key.
    bool copied;
    if (isLocal) {
        copied = executeJoined("cp -- " + shellQuote(keypath) + " " + TARGET_KEY).status &&
                 executeJoined("cp -- " + shellQuote(certpath) + " " + TARGET_CERT).status;
    } else {
        std::string target = scpDestination(user, host);
        SecretCopy secret(password);
        auto copy = [&](const std::string& from, const char* to) {
            return sshpass_cmd("scp", scpSource(from) + " " + target + to, secret.text(), node, RemoteCommand::Start)
                .status;
        };
        copied = copy(keypath, TARGET_KEY) && copy(certpath, TARGET_CERT);
    }
    if (!copied) {
        loggerError("拷贝证书失败");
        return "";
    }
    std::string rowId = user + "@" + host;
    loggerDebug("hashkey:", hashkey, " ssl:", ssl ? 1 : 0, " id:", rowId);
    return serverStartCommand(hashkey, port, ssl, isLocal, rowId);
}
