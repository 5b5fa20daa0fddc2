#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <vector>

#include "ConfigManager.h"
#include "DecimalText.h"
#include "EventPipes.h"
#include "Logger.h"

namespace {

std::vector<int> versionParts(const std::string& version) {
    std::vector<int> parts;
    std::istringstream in(version);
    for (std::string part; std::getline(in, part, '.');) parts.push_back(leadingDecimal(part));
    return parts;
}

std::string requiredVersion() {
    static const std::regex number(R"(\d+\.\d+\.\d+)");
    std::smatch match;
    std::string requirement = SERVER_VERSION_REQUIREMENT;
    return std::regex_search(requirement, match, number) ? match.str() : std::string();
}

// Equal as text (when the requirement admits it) or greater by the numbers.
bool meetsRequirement(const std::string& version, const std::string& required) {
    std::string requirement = SERVER_VERSION_REQUIREMENT;
    bool admitsEqual = requirement.find('=') != std::string::npos;
    bool asksGreater = requirement.find('>') != std::string::npos;
    return (admitsEqual && version == required) ||
           (asksGreater && ConfigManager::compareVersion(version, required));
}

COMPARERESULT decision(int code, std::string message, std::string target) {
    COMPARERESULT result;
    result.result = code;
    result.message = std::move(message);
    result.targetversion = std::move(target);
    result.equalok = true;
    return result;
}

}  // namespace

bool ConfigManager::compareVersion(const std::string& a, const std::string& b) {
    std::vector<int> left = versionParts(a);
    std::vector<int> right = versionParts(b);
    size_t length = std::max(left.size(), right.size());
    left.resize(length, 0);
    right.resize(length, 0);
    for (size_t i = 0; i < length; ++i) {
        if (left[i] != right[i]) return left[i] > right[i];
    }
    return false;
}

std::string ConfigManager::GetLocalPackage(ConnectNode* node, std::string arch, std::string defaultdir) {
    loggerDebug("getlocalpackage arch:", arch, " defaultdir:", defaultdir);
    std::string dir = node->getDownloadPath();
    if (dir.empty()) dir = defaultdir;

    static const std::regex packageName("vireo-ide-server_.*.tar.gz");
    std::string newest;
    if (DIR* entries = opendir(dir.c_str())) {
        while (dirent* entry = readdir(entries)) {
            std::string name = entry->d_name;
            // Byte order, not version order: that is how the newest is picked.
            if (std::regex_match(name, packageName) && name.find(arch) != std::string::npos && name > newest)
                newest = name;
        }
        closedir(entries);
    }
    loggerDebug("getlocalpackage return ", newest);
    return newest;
}

std::string ConfigManager::GetPackageVersion(std::string name) {
    loggerInfo("Get Package Version ", name);
    static const std::regex version(R"(_([0-9]+\.[0-9]+\.[0-9]+)_)");
    std::smatch match;
    if (!std::regex_search(name, match, version)) return "";
    loggerInfo("Get Package version return ", match.str(1));
    return match.str(1);
}

bool ConfigManager::FileExist(std::string path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

int ConfigManager::getInstallEnumValue(std::string method) {
    return method == "SOURCES" ? INSTALL_SOURCES : INSTALL_LOCAL;
}

COMPARERESULT ConfigManager::VersionCheck(ConnectNode* node, std::string local, std::string server,
                                          std::string source) {
    std::string required = requiredVersion();
    loggerInfo("Version Check local:", local, " current:", server, " source:", source,
               " serverVersion:", SERVER_VERSION_REQUIREMENT);
    loggerInfo("require version:", required);

    if (meetsRequirement(server, required)) {
        loggerInfo("bigger服务端版本满足要求");
        return decision(VERSION_TOSTART, "", required);
    }
    if (getInstallEnumValue(node->getInstallMethod()) == INSTALL_SOURCES) {
        if (meetsRequirement(source, required)) {
            loggerInfo("bigger源中包满足条件");
            return decision(VERSION_DOWNLOAD, "", source);
        }
        const std::string message = "源中没有合适的版本，请更新源或更换安装方式";
        loggerInfo(message);
        return decision(VERSION_ERROR, message, required);
    }
    if (meetsRequirement(local, required)) {
        loggerInfo("bigger本地包满足条件");
        return decision(VERSION_TODEPLOY, "", local);
    }
    loggerError("本地没有合适的包，请更换安装方式，或者更新本地服务包");
    std::string event = std::string("ERROR ") + "本地没有" + SERVER_VERSION_REQUIREMENT +
                        "版本的包，请更换安装方式，或者更新本地服务包";
    SendEvent(event);
    return decision(VERSION_NOLOCALPKG, event, required);
}
