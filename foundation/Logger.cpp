#include "Logger.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "FileText.h"

std::atomic<int> logLevel{2};
pthread_rwlock_t logger_lock = PTHREAD_RWLOCK_INITIALIZER;

namespace {

std::string currentStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H:%M:%S", &local);
    return stamp;
}

const char* const LOG_FILE_NAME = "vireoide-webclient.log";

// Where the last line went: the move to the user's own file is said once.
enum class LogPlace { None, Shared, Own };
LogPlace lastPlace = LogPlace::None;  // under logger_lock

struct OpenLog {
    int fd;
    std::string dir;
    LogPlace place;
};

const int kAppendFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// A missing file is made exclusively, owner-only whatever the umask; the log
// lists the user's hosts, accounts and key paths.
int createLogFile(const std::string& path) {
    int fd = open(path.c_str(), kAppendFlags | O_CREAT | O_EXCL, 0600);
    // Another client of the user's made it meanwhile.
    if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), kAppendFlags);
    return fd;
}

int openLogFile(const std::string& path) {
    int fd = open(path.c_str(), kAppendFlags);
    return fd < 0 && errno == ENOENT ? createLogFile(path) : fd;
}

// A regular file of our own that has no other name: never a link, a FIFO or
// a file someone else left there.
bool isOwnFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1;
}

bool othersMayOpen(const struct stat& info) { return (info.st_mode & (S_IRWXG | S_IRWXO)) != 0; }

// "dir/vireoide-webclient-" and the line's stamp without its ":".
std::string stampedName(const std::string& dir, const std::string& stamp) {
    std::string compact = stamp;
    compact.erase(std::remove(compact.begin(), compact.end(), ':'), compact.end());
    return dir + "/vireoide-webclient-" + compact;
}

// A log that others could open may be open in a reader's hands already:
// taking the bits away would not stop her reading the lines to come. The
// file moves to a name nobody foresees, and only the user's, so the lines
// to come go to a new file instead. Closes log.
void moveLogAside(int log, const std::string& dir, const std::string& stamp) {
    std::string aside = stampedName(dir, stamp) + "-XXXXXX.log";
    int placeholder = mkostemps(aside.data(), static_cast<int>(std::strlen(".log")), O_CLOEXEC);
    if (placeholder >= 0) {
        close(placeholder);
        if (rename((dir + "/" + LOG_FILE_NAME).c_str(), aside.c_str()) == 0) {
            fchmod(log, 0600);
        } else {
            unlink(aside.c_str());
        }
    }
    close(log);
}

// Appends only to a file of our own that nobody else may open; one that
// others could open is moved aside and a new one made, never opened up to
// others or kept when it cannot be moved.
int openOwnLog(const std::string& dir, const std::string& stamp) {
    const std::string path = dir + "/" + LOG_FILE_NAME;
    int fd = openLogFile(path);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && isOwnFile(info) && othersMayOpen(info)) {
        moveLogAside(fd, dir, stamp);
        fd = openLogFile(path);
    }
    if (fd < 0) return -1;
    bool kept = fstat(fd, &info) == 0 && isOwnFile(info) && !othersMayOpen(info) &&
                ((info.st_mode & 07777) == 0600 || fchmod(fd, 0600) == 0);
    if (!kept) {
        close(fd);
        return -1;
    }
    return fd;
}

// The user's own place for the log, beside the connection file.
std::string ownLogDir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return "";
    std::string dir = std::string(home) + "/.vireo-ide-remote";
    mkdir(dir.c_str(), 0755);
    return dir;
}

// The shared path in /tmp while it is, or can be made, our own file; else
// the user's own file.
OpenLog openLog(const std::string& stamp) {
    int fd = openOwnLog("/tmp", stamp);
    if (fd >= 0) return {fd, "/tmp", LogPlace::Shared};
    std::string dir = ownLogDir();
    fd = dir.empty() ? -1 : openOwnLog(dir, stamp);
    return {fd, dir, fd >= 0 ? LogPlace::Own : LogPlace::None};
}

void sayWhereTheLogIs(const OpenLog& log) {
    if (log.place == LogPlace::Own && lastPlace != LogPlace::Own)
        std::cerr << "无法使用日志文件 " << LOG_FILE_PATH << "，日志写入 " << log.dir << "/" << LOG_FILE_NAME
                  << std::endl;
    lastPlace = log.place;
}

// tar writes the archive to its standard output, which is the descriptor given.
bool packLogInto(int archive, const std::string& dir) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    posix_spawn_file_actions_adddup2(&actions, archive, STDOUT_FILENO);
    char* const argv[] = {const_cast<char*>("tar"), const_cast<char*>("-czf"), const_cast<char*>("-"),
                          const_cast<char*>("-C"), const_cast<char*>(dir.c_str()),
                          const_cast<char*>(LOG_FILE_NAME), nullptr};
    pid_t child = -1;
    int started = posix_spawnp(&child, "tar", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The archive's name can be foreseen: it is made here, owner-only, never
// through a name or a link that someone else left there. When the name is
// taken, an unforeseeable one beside it keeps the rotation going.
int createArchive(const std::string& dir, const std::string& stamp, std::string& path) {
    std::string base = stampedName(dir, stamp);
    path = base + ".tar.gz";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        path = base + "-XXXXXX.tar.gz";
        fd = mkostemps(path.data(), static_cast<int>(std::strlen(".tar.gz")), O_CLOEXEC);
    }
    if (fd >= 0 && fchmod(fd, 0600) != 0) {
        close(fd);
        unlink(path.c_str());
        return -1;
    }
    return fd;
}

// An archive that tar did not finish goes again and the log stays, so a
// later line tries anew.
void archiveLogFile(const std::string& dir, const std::string& stamp) {
    std::string path;
    int archive = createArchive(dir, stamp, path);
    if (archive < 0) return;
    bool packed = packLogInto(archive, dir);
    packed = close(archive) == 0 && packed;
    std::string logPath = dir + "/" + LOG_FILE_NAME;
    unlink(packed ? logPath.c_str() : path.c_str());
}

}  // namespace

void logdetail::writeLine(const std::string& level, const std::ostringstream& values) {
    std::string line = currentStamp();

    pthread_rwlock_wrlock(&logger_lock);
    OpenLog log = openLog(line);
    struct stat info {};
    if (log.fd >= 0 && fstat(log.fd, &info) == 0 && info.st_size > MAX_LOG_SIZE) {
        close(log.fd);
        archiveLogFile(log.dir, line);
        log = openLog(line);
    }
    line += "[" + level + "] " + values.str() + "\n";
    sayWhereTheLogIs(log);
    if (log.fd >= 0) {
        writeAll(log.fd, line);
        close(log.fd);
    } else {
        std::cerr << "无法打开日志文件！" << std::endl;
    }
    pthread_rwlock_unlock(&logger_lock);
}
