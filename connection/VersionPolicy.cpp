#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <sstream>
#include <vector>

#include "ConfigManager.h"
#include "DecimalText.h"
#include "EventPipes.h"
#include "Logger.h"
#include "TrustedPath.h"

namespace {

std::vector<int> versionParts(const std::string& version) {
    std::vector<int> parts;
    std::istringstream in(version);
    for (std::string part; std::getline(in, part, '.');) parts.push_back(leadingDecimal(part));
    return parts;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the digits-dot-digits-dot-digits text that begins at start,
// its last number taken whole; 0 when none begins there.
size_t dottedVersionAt(const std::string& text, size_t start) {
    size_t at = start;
    for (int number = 0; number < 3; ++number) {
        if (number > 0) {
            if (at >= text.size() || text[at] != '.') return 0;
            ++at;
        }
        size_t digits = at;
        while (at < text.size() && isDigit(text[at])) ++at;
        if (at == digits) return 0;
    }
    return at - start;
}

// The first dotted version in the text. One that begins inside a run of
// digits would also match from the run's start, so only run starts are tried.
std::string firstDottedVersion(const std::string& text) {
    for (size_t at = 0; at < text.size(); ++at) {
        if (!isDigit(text[at]) || (at > 0 && isDigit(text[at - 1]))) continue;
        if (size_t length = dottedVersionAt(text, at)) return text.substr(at, length);
    }
    return "";
}

// Where the version of the first "_" version "_" part of a package name
// begins, and its length; npos when there is none.
std::pair<size_t, size_t> versionBetweenUnderscores(const std::string& name) {
    for (size_t at = name.find('_'); at != std::string::npos; at = name.find('_', at + 1)) {
        size_t length = dottedVersionAt(name, at + 1);
        if (length > 0 && at + 1 + length < name.size() && name[at + 1 + length] == '_') return {at + 1, length};
    }
    return {std::string::npos, 0};
}

// The length of the package name's end: one character, "tar", one character, "gz".
constexpr size_t PACKAGE_NAME_END = 7;

// "vireo-ide-server_" + anything + one character + "tar" + one character + "gz".
bool isPackageName(const std::string& name) {
    static const std::string prefix = "vireo-ide-server_";
    return name.size() >= prefix.size() + PACKAGE_NAME_END && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - 6, 3, "tar") == 0 && name.compare(name.size() - 2, 2, "gz") == 0;
}

// What stands between the version's closing "_" and the name's end: the
// architecture the package is for.
std::string architectureOf(const std::string& name) {
    auto [at, length] = versionBetweenUnderscores(name);
    if (at == std::string::npos) return "";
    size_t begin = at + length + 1;
    size_t end = name.size() - PACKAGE_NAME_END;
    return begin < end ? name.substr(begin, end - begin) : "";
}

// The folder's entries, read through the descriptor that was judged.
DIR* entriesOf(const TrustedOpen& folder) {
    int fd = openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = fd < 0 ? nullptr : fdopendir(fd);
    if (entries == nullptr && fd >= 0) close(fd);
    return entries;
}

// Why the entry name in the folder is no package to run; empty when it is one.
std::string entryDistrust(DIR* entries, const std::string& name) {
    struct stat entry {};
    if (fstatat(dirfd(entries), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    return fileDistrust(entry);
}

std::string requiredVersion() { return firstDottedVersion(SERVER_VERSION_REQUIREMENT); }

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

    std::string newest;
    TrustedOpen folder = openTrustedFolder(dir);
    if (!folder.distrust.empty() && !folder.missing) loggerError("getlocalpackage passes over ", dir, ": ", folder.distrust);
    if (DIR* entries = folder.distrust.empty() ? entriesOf(folder) : nullptr) {
        while (dirent* entry = readdir(entries)) {
            std::string name = entry->d_name;
            if (!isPackageName(name) || architectureOf(name) != arch) continue;
            if (std::string distrust = entryDistrust(entries, name); !distrust.empty()) {
                loggerError("getlocalpackage passes over ", dir, "/", name, ": ", distrust);
                continue;
            }
            // Byte order, not version order: that is how the newest is picked.
            if (name > newest) newest = name;
        }
        closedir(entries);
    }
    loggerDebug("getlocalpackage return ", newest);
    return newest;
}

std::string ConfigManager::GetPackageVersion(std::string name) {
    loggerInfo("Get Package Version ", name);
    auto [at, length] = versionBetweenUnderscores(name);
    if (at == std::string::npos) return "";
    std::string version = name.substr(at, length);
    loggerInfo("Get Package version return ", version);
    return version;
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
