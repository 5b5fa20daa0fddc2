#include "OwnProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "FileText.h"
#include "Logger.h"

namespace {

// Called directly: the C library's header of these names lacks C linkage here.
int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int pidfdKill(int pidfd) { return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0)); }

// A killed process leaves at once unless the machine is very busy.
constexpr int kEndWaitMs = 5000;

bool isProcessName(const char* name) {
    return name[0] != '\0' && std::string(name).find_first_not_of("0123456789") == std::string::npos;
}

// The executable's file name; the kernel adds " (deleted)" once the file was
// replaced, as by an upgrade of the package that holds it.
std::string programOf(int directory) {
    char target[4096];
    ssize_t size = readlinkat(directory, "exe", target, sizeof target - 1);
    if (size <= 0) return "";
    std::string path(target, static_cast<size_t>(size));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.erase(path.size() - deleted.size());
    return path.substr(path.rfind('/') + 1);
}

std::vector<std::string> argumentsOf(int directory) {
    std::vector<std::string> words;
    int fd = openat(directory, "cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return words;
    std::string all;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) all.append(buffer, static_cast<size_t>(got));
    close(fd);
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        words.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Calls visit with each process of the effective uid but this one and its
// directory in /proc. False when the table did not hold this process: then
// it is no table of this machine's processes.
bool forEachOwnProcess(const std::function<void(pid_t, int)>& visit) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    const pid_t self = getpid();
    bool sawSelf = false;
    while (dirent* entry = readdir(proc)) {
        if (!isProcessName(entry->d_name)) continue;
        pid_t pid = static_cast<pid_t>(std::stol(entry->d_name));
        if (pid == self) {
            sawSelf = true;
            continue;
        }
        int directory = openat(dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0) continue;
        struct stat owner {};
        if (fstat(directory, &owner) == 0 && owner.st_uid == geteuid()) visit(pid, directory);
        close(directory);
    }
    closedir(proc);
    return sawSelf;
}

bool waitForEnd(int pidfd) {
    pollfd ended{pidfd, POLLIN, 0};
    int ready;
    while ((ready = poll(&ended, 1, kEndWaitMs)) < 0 && errno == EINTR) {
    }
    return ready == 1;
}

// Sends SIGKILL through the pidfd and waits for the end.
bool killAndWait(int pidfd, pid_t pid, const std::string& what) {
    if (pidfdKill(pidfd) != 0 && errno != ESRCH) {
        loggerError(what, " not ended, pid:", pid, " ", std::strerror(errno));
        return false;
    }
    if (waitForEnd(pidfd)) return true;
    loggerError(what, " runs on after its kill, pid:", pid);
    return false;
}

// The pidfd is taken before the process is judged: a pid that changed hands
// after the judgement gets no signal, since the pidfd names the process judged.
enum class Outcome { NotWanted, Ended, Failed };
Outcome endIfWanted(pid_t pid, const std::function<bool(const OwnProcess&)>& wanted, const char* what) {
    int pidfd = pidfdOpen(pid);
    if (pidfd < 0) return Outcome::NotWanted;  // gone already
    Outcome outcome = Outcome::NotWanted;
    const std::string directoryPath = "/proc/" + std::to_string(pid);
    int directory = open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat owner {};
    if (directory >= 0 && fstat(directory, &owner) == 0 && owner.st_uid == geteuid()) {
        OwnProcess process{pid, programOf(directory), argumentsOf(directory)};
        if (!process.program.empty() && wanted(process)) {
            loggerInfo(what, " ended, pid:", pid);
            outcome = killAndWait(pidfd, pid, what) ? Outcome::Ended : Outcome::Failed;
        }
    }
    if (directory >= 0) close(directory);
    close(pidfd);
    return outcome;
}

bool holdsDescriptor(int directory, const std::string& link) {
    int fdDirectory = openat(directory, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirectory < 0) return false;
    DIR* fds = fdopendir(fdDirectory);
    if (fds == nullptr) {
        close(fdDirectory);
        return false;
    }
    bool holds = false;
    char target[64];
    while (dirent* fd = readdir(fds)) {
        ssize_t size = readlinkat(dirfd(fds), fd->d_name, target, sizeof target);
        if (size > 0 && link.compare(0, std::string::npos, target, static_cast<size_t>(size)) == 0) {
            holds = true;
            break;
        }
    }
    closedir(fds);
    return holds;
}

// A child another thread has forked but that has not yet run its program
// holds a copy of every descriptor of this process, the tunnel's pipe too.
bool isForkOfThisProgram(int directory, const struct stat& ownProgram) {
    struct stat program {};
    return fstatat(directory, "exe", &program, 0) == 0 && program.st_dev == ownProgram.st_dev &&
           program.st_ino == ownProgram.st_ino;
}

}  // namespace

bool endOwnProcesses(const std::function<bool(const OwnProcess&)>& wanted, const char* what) {
    std::vector<pid_t> pids;
    if (!forEachOwnProcess([&](pid_t pid, int) { pids.push_back(pid); })) {
        loggerError(what, " not ended: the process table cannot be read");
        return false;
    }
    bool ended = true;
    for (pid_t pid : pids)
        if (endIfWanted(pid, wanted, what) == Outcome::Failed) ended = false;
    return ended;
}

std::vector<pid_t> pipeHolders(FILE* stream) {
    struct stat pipe {};
    if (fstat(fileno(stream), &pipe) != 0) return {};
    const std::string link = "pipe:[" + std::to_string(pipe.st_ino) + "]";
    struct stat ownProgram {};
    stat("/proc/self/exe", &ownProgram);
    std::vector<pid_t> holders;
    forEachOwnProcess([&](pid_t pid, int directory) {
        if (!isForkOfThisProgram(directory, ownProgram) && holdsDescriptor(directory, link)) holders.push_back(pid);
    });
    return holders;
}

void endPipeHolders(FILE* stream, const std::string& why) {
    for (pid_t pid : pipeHolders(stream)) {
        int pidfd = pidfdOpen(pid);
        if (pidfd < 0) continue;  // gone already
        loggerInfo(why, " pid:", pid);
        killAndWait(pidfd, pid, why);
        close(pidfd);
    }
    pclose(stream);
}
