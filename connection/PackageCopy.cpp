#include "PackageCopy.h"

#include <fcntl.h>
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

// The line the host prints once the copy stands at its name.
constexpr const char* LINKED_MARK = "package copy linked";
// What mktemp puts in place of its X's.
constexpr size_t PRIVATE_SUFFIX = 10;

void logCopyFailure(const char* step, const std::string& path, int error) {
    loggerError("package copy ", step, " failed:", path, " ", std::strerror(error));
}

// The name is free afterwards, or held by something this copy must not touch.
// In a sticky directory nobody else can swap the user's own file once seen.
bool freeOwnName(const std::string& path) {
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0) return errno == ENOENT;
    if (!S_ISREG(entry.st_mode) || entry.st_uid != geteuid()) {
        loggerError("package copy refused, another file holds its name:", path);
        return false;
    }
    if (unlink(path.c_str()) == 0) return true;
    logCopyFailure("removal of the old copy", path, errno);
    return false;
}

bool sendAll(int from, int to) {
    for (;;) {
        ssize_t sent = sendfile(to, from, nullptr, 1 << 20);
        if (sent == 0) return true;
        if (sent < 0 && errno != EINTR) return false;
    }
}

// Copies into the new file, flushes and closes it; logs the step that failed.
bool fillAndClose(int fd, const std::string& from, const std::string& path) {
    int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const char* failed = source < 0             ? "open of the package"
                         : !sendAll(source, fd) ? "write"
                         : fsync(fd) != 0       ? "sync"
                                                : nullptr;
    int error = errno;
    if (source >= 0) close(source);
    if (close(fd) != 0 && failed == nullptr) {
        failed = "close";
        error = errno;
    }
    if (failed != nullptr) logCopyFailure(failed, path, error);
    return failed == nullptr;
}

// sh runs the script, whatever the user's login shell on the host is.
std::string hostScript(const std::string& user, const std::string& host, const std::string& script) {
    return sshDestination(user, host) + " " + shellQuote("sh -c " + shellQuote(script));
}

bool holdsLine(const std::string& output, const std::string& line) {
    std::istringstream lines(output);
    for (std::string each; std::getline(lines, each);)
        if (each == line) return true;
    return false;
}

bool isPrivateDirectory(const std::string& line, const std::string& prefix) {
    if (line.size() != prefix.size() + PRIVATE_SUFFIX || line.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < line.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(line[i]))) return false;
    return true;
}

// mktemp -d makes a directory of mode 0700 under a name nobody held. Its path
// is the line that has the form asked for: the host's shell may talk first.
std::string makePrivateDirectory(const HostCommand& run, const std::string& user, const std::string& host,
                                 const std::string& copy) {
    const std::string prefix = copy + ".";
    cmd_out made = run("ssh", hostScript(user, host, "mktemp -d " + shellQuote(prefix + "XXXXXXXXXX")));
    std::istringstream lines(made.output);
    for (std::string line; made.status && std::getline(lines, line);)
        if (isPrivateDirectory(line, prefix)) return line;
    loggerError("package copy found no private directory on the host:", made.output);
    return "";
}

// ln neither follows nor replaces an entry that is there; -T keeps it from
// taking a directory there for the place to link into.
std::string linkScript(const std::string& directory, const std::string& name, const std::string& copy) {
    return "f=" + shellQuote(copy) + " c=" + shellQuote(directory + "/" + name) +
           "; if [ ! -L \"$f\" ] && { [ ! -e \"$f\" ] || { [ -f \"$f\" ] && [ -O \"$f\" ] && rm -f -- \"$f\"; }; }; "
           "then chmod 600 -- \"$c\" && ln -T -- \"$c\" \"$f\" && echo '" +
           LINKED_MARK + "'; fi; rm -rf -- " + shellQuote(directory);
}

}  // namespace

bool copyToNewFile(const std::string& from, const std::string& path) {
    if (!freeOwnName(path)) return false;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        logCopyFailure("create", path, errno);
        return false;
    }
    if (fillAndClose(fd, from, path)) return true;
    unlink(path.c_str());
    return false;
}

bool copyToHostTmp(const HostCommand& run, const std::string& user, const std::string& host, const std::string& pkgpath,
                   const std::string& name) {
    const std::string copy = "/tmp/" + name;
    std::string directory = makePrivateDirectory(run, user, host, copy);
    if (directory.empty()) return false;
    bool sent =
        run("scp", scpSource(pkgpath) + " " + scpDestination(user, host) + shellQuote(directory + "/" + name)).status;
    // The private directory goes either way.
    cmd_out linked = run(
        "ssh", hostScript(user, host, sent ? linkScript(directory, name, copy) : "rm -rf -- " + shellQuote(directory)));
    if (sent && linked.status && holdsLine(linked.output, LINKED_MARK)) return true;
    loggerError("package copy not put in place on the host:", linked.output);
    return false;
}
