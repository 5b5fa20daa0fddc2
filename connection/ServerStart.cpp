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

// The copies on the target, apart for every session: the certificates of
// two local users never meet in one account. An absolute path, whatever
// directory the account's start files change to.
std::string targetCopy(const std::string& home, const std::string& hashkey, const char* suffix) {
    return home + "/.vireo-ide-server/.vireoideteam." + hashkey + suffix;
}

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

std::string ConfigManager::defaultHome(const std::string& user) {
    return user == "root" ? std::string("/root") : "/home/" + user;
}

std::string ConfigManager::serverSocketPath(const std::string& user, const std::string& hashkey,
                                            const std::string& home) {
    return (home.empty() ? defaultHome(user) : home) + "/.vireo-ide-server/data/." + hashkey + ".sock";
}

std::string ConfigManager::hostHome(const std::string& user, const std::string& host, ConnectNode* node) const {
    if (isLocalConnection(host)) return userhome != nullptr ? userhome : "";
    std::string reported = node != nullptr ? node->getHostHome() : "";
    return reported.empty() ? defaultHome(user) : reported;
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
    std::string home = hostHome(user, host, node);
    std::string targetKey = targetCopy(home, hashkey, ".key"), targetCert = targetCopy(home, hashkey, ".pem");
    bool copied;
    if (isLocal) {
        auto copy = [](const std::string& from, const std::string& to) {
            return executeJoined("cp -- " + shellQuote(from) + " " + shellQuote(to)).status;
        };
        copied = copy(keypath, targetKey) && copy(certpath, targetCert);
    } else {
        std::string target = scpDestination(user, host);
        SecretCopy secret(password);
        auto copy = [&](const std::string& from, const std::string& to) {
            return sshpass_cmd("scp", scpSource(from) + " " + target + shellQuote(to), secret.text(), node,
                               RemoteCommand::Start)
                .status;
        };
        copied = copy(keypath, targetKey) && copy(certpath, targetCert);
    }
    // The runners logged the copy's own words; nothing was started.
    if (!copied) {
        loggerError("拷贝证书失败");
        SendEvent("ERROR 拷贝证书失败");
        return "";
    }
    std::string rowId = user + "@" + host;
    loggerDebug("hashkey:", hashkey, " ssl:", ssl ? 1 : 0, " id:", rowId);
    return serverStartCommand(hashkey, port, ssl, isLocal, rowId);
}
