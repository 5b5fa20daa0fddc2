/*
 * Path tests by text (suffix, last component) or by a stat call, each false when the call fails.
 */
#include "PathHelpers.h"

#include <sys/stat.h>

bool isDesktopShortcut(const std::string& path) {
    static const std::string suffix = ".desktop";
    return path.size() >= suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isSymbolicLink(const std::string& path) {
    struct stat info {};
    // lstat looks at the link itself; stat in isExecutable follows it, so a link to an executable
    // counts.
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isExecutable(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::string Get_Suffix_Name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
