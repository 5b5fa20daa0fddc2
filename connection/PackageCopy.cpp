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
#include "TrustedPath.h"

namespace {

const std::string COPY_NAME = "vireo-ide-server-copy.";
const std::string COPY_DIRECTORY = "/tmp/" + COPY_NAME;
// What mktemp puts in place of its X's on a host.
constexpr size_t HOST_SUFFIX = 10;

void logCopyFailure(const char* step, const std::string& path, int error) {
    loggerError("package copy ", step, " failed:", path, " ", std::strerror(error));
}

// Sweeps what cut-off copies left; with "make" it then makes the fresh directory.
const std::string SWEEP_SCRIPT = "./scripts/package_copy_directory.sh";
const std::string SWEEP_LEAVES = "package copy sweep leaves ";

// The sweep's lines about the directories it left, once each.
void logSweep(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(SWEEP_LEAVES, 0) == 0) loggerInfo(line);
}

bool sendAll(int from, int to) {
    for (;;) {
        ssize_t sent = sendfile(to, from, nullptr, 1 << 20);
        if (sent == 0) return true;
        if (sent < 0 && errno != EINTR) return false;
    }
}

// Copies what source reads into the new file path; logs the step that failed.
bool copyFile(int source, const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const char* failed = fd < 0 ? "create" : !sendAll(source, fd) ? "write" : nullptr;
    int error = errno;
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
    cmd_out result = run("ssh", sshDestination(user, host) + " 'bash -s' < " + SWEEP_SCRIPT + " make");
    logSweep(result.output);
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

// The package is opened once, judged by that descriptor and copied from it:
// what a folder on its way holds later does not change the copy.
LocalPackageCopy::LocalPackageCopy(const std::string& pkgpath, const std::string& name) {
    logSweep(executeCommand(SWEEP_SCRIPT.c_str()).output);
    TrustedOpen package = openTrustedFile(pkgpath);
    if (!package.distrust.empty()) {
        loggerError("package copy refuses ", pkgpath, ": ", package.distrust);
        return;
    }
    std::string made = COPY_DIRECTORY + "XXXXXX";
    if (mkdtemp(made.data()) == nullptr) {
        logCopyFailure("creation of its directory", made, errno);
        return;
    }
    directory_ = made;
    if (copyFile(package.fd.get(), directory_ + "/" + name)) path_ = directory_ + "/" + name;
}

// The install script removes the directory once it has checked it; this is
// for the runs that ended before that, and for the copy sent to a host.
LocalPackageCopy::~LocalPackageCopy() {
    if (directory_.empty() || !isOwnDirectory(directory_)) return;
    if (!path_.empty()) unlink(path_.c_str());
    rmdir(directory_.c_str());
}

// scp reads the private copy, never pkgpath: a folder on pkgpath's way
// swapped after the check would otherwise choose what the host runs.
std::string copyToHostPrivateDirectory(const HostCommand& run, const std::string& user, const std::string& host,
                                       const std::string& pkgpath, const std::string& name) {
    LocalPackageCopy local(pkgpath, name);
    if (local.path().empty()) return "";
    std::string directory = makeHostDirectory(run, user, host);
    if (directory.empty()) return "";
    const std::string copy = directory + "/" + name;
    if (run("scp", scpSource(local.path()) + " " + scpDestination(user, host) + shellQuote(copy)).status) return copy;
    loggerError("package copy to the host failed:", copy);
    run("ssh", hostScript(user, host, "rm -rf -- " + shellQuote(directory)));
    return "";
}
