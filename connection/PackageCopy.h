#pragma once
// The server package's copy where only the user can reach it: a fresh
// directory of the user's own in /tmp ("vireo-ide-server-copy." and a drawn
// suffix, mode 0700), on this machine and on a host, holding the copy under
// its package name. The install script installs from there and removes the
// directory; one that a cut-off copy left behind, still as the copy made it,
// goes at the next deployment.

#include <functional>
#include <string>

#include "CommandRunner.h"

// Runs ssh or scp with its arguments on the way to one host.
using HostCommand = std::function<cmd_out(const std::string& program, const std::string& arguments)>;

// The copy on this machine of the package at pkgpath, opened through a walk
// that follows no link but the user's own and judged by that descriptor;
// removed with its directory when this ends.
class LocalPackageCopy {
public:
    LocalPackageCopy(const std::string& pkgpath, const std::string& name);
    ~LocalPackageCopy();
    LocalPackageCopy(const LocalPackageCopy&) = delete;
    LocalPackageCopy& operator=(const LocalPackageCopy&) = delete;

    // The copy's path; empty, with a log line, when it could not be made.
    const std::string& path() const { return path_; }

private:
    std::string directory_;
    std::string path_;
};

// Copies the package at pkgpath as name, through a private copy on this
// machine removed afterwards, into a fresh private directory on the host of
// user and host; the copy's path there, or empty with a log line.
std::string copyToHostPrivateDirectory(const HostCommand& run, const std::string& user, const std::string& host,
                                       const std::string& pkgpath, const std::string& name);
