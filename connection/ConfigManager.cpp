#include "ConfigManager.h"

#include <FL/fl_ask.H>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "FileModes.h"
#include "Logger.h"

ConfigManager* ConfigManager::_configmanager = nullptr;

ConfigManager::ConfigManager()
    : config_file_name("remote-config"), settings_file_name(".config"), ssl(true) {}

ConfigManager* ConfigManager::getInstance(bool create) {
    if (_configmanager == nullptr && create) {
        _configmanager = new ConfigManager();
        loggerInfo("New ConfieManager Instance");
    }
    return _configmanager;
}

ConfigManager* ConfigManager::getInstance(int x, int y, Fl_Scroll* scroll) {
    if (_configmanager == nullptr) _configmanager = new ConfigManager();
    _configmanager->SetScrollArea(x, y, scroll);
    return _configmanager;
}

bool ConfigManager::initconfig() {
    localuser = std::getenv("USER");
    userhome = std::getenv("HOME");
    if (localuser == nullptr || userhome == nullptr) {
        fl_message("获取用户名失败");
        return false;
    }
    std::string home = userhome;
    remote_config_dir = home + "/.vireo-ide-remote/";
    default_sshrsa_path = home + "/.ssh/id_rsa";
    default_download_path = home + "/.cache";
    // Kept blocks belong to the file they were read from.
    refusedBlocks.clear();
    if (!createconfigpath()) return false;
    restrictFileModes();
    return true;
}

// Whoever may write "OtherOptions" or the browser's path runs programs as the
// user, and the two files list the user's hosts, accounts, ports and key
// paths; whoever may replace the certificate is the server the client trusts.
void ConfigManager::restrictFileModes() const {
    const mode_t allButOwnerReadWrite = 07777 & ~(S_IRUSR | S_IWUSR);
    for (const std::string& path : {connectionFilePath(), settingsFilePath()})
        dropModeBits(path, allButOwnerReadWrite);
    dropModeBits(certificatePath(), S_IWGRP | S_IWOTH);
    dropModeBits(keyPath(), S_IRWXG | S_IRWXO);
}

namespace {
bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
}  // namespace

bool ConfigManager::createconfigpath() {
    loggerDebug("Create config path localuser:", localuser ? localuser : "", " userhome:",
                userhome ? userhome : "", " remote_config_dir:", remote_config_dir,
                " default_sshrsa_path:", default_sshrsa_path,
                " default_download_path:", default_download_path);
    if (isDirectory(remote_config_dir)) {
        loggerDebug("config dir already exit:", remote_config_dir);
    } else if (mkdir(remote_config_dir.c_str(), 0755) == 0) {
        loggerInfo("config dir create success:", remote_config_dir);
    } else if (errno == EEXIST && isDirectory(remote_config_dir)) {
        // Another thread made it between the test and the mkdir.
        loggerDebug("config dir already exit:", remote_config_dir);
    } else {
        loggerError("config dir create failed:", remote_config_dir);
        return false;
    }
    return createfile(connectionFilePath()) && createfile(settingsFilePath());
}

bool ConfigManager::createfile(const std::string& path) {
    // Exclusive: a file that another thread has just made and filled is never emptied.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST;
    // Owner-only whatever the umask; a rewrite keeps the mode.
    if (fchmod(fd, 0600) != 0) loggerError("Create file mode failed:", path);
    close(fd);
    loggerInfo("Create file:", path);
    return true;
}

std::string ConfigManager::connectionFilePath() const { return remote_config_dir + config_file_name; }
std::string ConfigManager::settingsFilePath() const { return remote_config_dir + settings_file_name; }

std::string ConfigManager::getDefaultDownloadPath() { return default_download_path; }
std::string ConfigManager::getSSHRSADefaultPath() { return default_sshrsa_path; }
const char* ConfigManager::getlocaluser() { return localuser; }
bool ConfigManager::getssl() { return ssl; }
std::string ConfigManager::certificatePath() const { return remote_config_dir + "vireoideteam.pem"; }
std::string ConfigManager::keyPath() const { return remote_config_dir + "vireoideteam.key"; }
