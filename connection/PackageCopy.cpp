#include "PackageCopy.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "Logger.h"
#include "ShellQuote.h"
#include "SshTarget.h"

namespace {

const std::string COPY_NAME = "vireo-ide-server-copy.";
const std::string COPY_DIRECTORY = "/tmp/" + COPY_NAME;
// What mktemp puts in place of its X's on a host.
constexpr size_t HOST_SUFFIX = 10;

void logCopyFailure(const char* step, const std::string& path, int error) {
    loggerError("package copy ", step, " failed:", path, " ", std::strerror(error));
}

// The user's own copy directories in which nothing changed for ten minutes:
// a deployment still under way writes its copy, or installs from it, within
// seconds, so these are what a cut-off copy left.
std::string sweepScript() {
    const std::string each = "for d do [ -n \"$(find \"$d\" -mmin -10)\" ] || rm -rf -- \"$d\"; done";
    return "find /tmp -maxdepth 1 -type d -name " + shellQuote(COPY_NAME + "*") +
           " -user \"$(id -u)\" -mmin +10 -exec sh -c " + shellQuote(each) + " sweep {} + 2>/dev/null";
}

bool sendAll(int from, int to) {
    for (;;) {
        ssize_t sent = sendfile(to, from, nullptr, 1 << 20);
        if (sent == 0) return true;
        if (sent < 0 && errno != EINTR) return false;
    }
}

// Copies the file from into the new file path; logs the step that failed.
bool copyFile(const std::string& from, const std::string& path) {
    int source = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) {
        logCopyFailure("open of the package", from, errno);
        return false;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const char* failed = fd < 0 ? "create" : !sendAll(source, fd) ? "write" : nullptr;
    int error = errno;
    close(source);
    if (fd >= 0 && close(fd) != 0 && failed == nullptr) {
        failed = "close";
        error = errno;
    }
    if (failed == nullptr) return true;
    logCopyFailure(failed, path, error);
    if (fd >= 0) unlink(path.c_str());
    return false;
}

// sh runs the script, whatever the user's login shell on the host is.
std::string hostScript(const std::string& user, const std::string& host, const std::string& script) {
    return sshDestination(user, host) + " " + shellQuote("sh -c " + shellQuote(script));
}

bool isHostDirectory(const std::string& line) {
    if (line.size() != COPY_DIRECTORY.size() + HOST_SUFFIX) return false;
    if (line.compare(0, COPY_DIRECTORY.size(), COPY_DIRECTORY) != 0) return false;
    for (size_t i = COPY_DIRECTORY.size(); i < line.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(line[i]))) return false;
    return true;
}

// mktemp -d makes a directory of mode 0700 under a name nobody held. Its path
// is the line that has the form asked for: the host's shell may talk first.
std::string makeHostDirectory(const HostCommand& run, const std::string& user, const std::string& host) {
    const std::string made =
        sweepScript() + "; mktemp -d " + shellQuote(COPY_DIRECTORY + std::string(HOST_SUFFIX, 'X'));
    cmd_out result = run("ssh", hostScript(user, host, made));
    std::istringstream lines(result.output);
    for (std::string line; result.status && std::getline(lines, line);)
        if (isHostDirectory(line)) return line;
    loggerError("package copy found no private directory on the host:", result.output);
    return "";
}

bool isOwnDirectory(const std::string& path) {
    struct stat entry {};
    return lstat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode) && entry.st_uid == geteuid();
}

}  // namespace

LocalPackageCopy::LocalPackageCopy(const std::string& pkgpath, const std::string& name) {
    executeCommand(sweepScript().c_str());
    std::string made = COPY_DIRECTORY + "XXXXXX";
    if (mkdtemp(made.data()) == nullptr) {
        logCopyFailure("creation of its directory", made, errno);
        return;
    }
    directory_ = made;
    if (copyFile(pkgpath, directory_ + "/" + name)) path_ = directory_ + "/" + name;
}

// The install script removes the directory once it has checked it; this is
// for the runs that ended before that.
LocalPackageCopy::~LocalPackageCopy() {
    if (directory_.empty() || !isOwnDirectory(directory_)) return;
    if (!path_.empty()) unlink(path_.c_str());
    rmdir(directory_.c_str());
}

std::string copyToHostPrivateDirectory(const HostCommand& run, const std::string& user, const std::string& host,
                                       const std::string& pkgpath, const std::string& name) {
    std::string directory = makeHostDirectory(run, user, host);
    if (directory.empty()) return "";
    const std::string copy = directory + "/" + name;
    if (run("scp", scpSource(pkgpath) + " " + scpDestination(user, host) + shellQuote(copy)).status) return copy;
    loggerError("package copy to the host failed:", copy);
    run("ssh", hostScript(user, host, "rm -rf -- " + shellQuote(directory)));
    return "";
}
