#include "Logger.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iostream>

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

// The log lives in a world-writable directory: never follow a planted link,
// and write only into a regular file of our own.
int openLogFile() {
    int fd = open(LOG_FILE_PATH, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

// tar writes the archive to its standard output, which is the descriptor given.
bool packLogInto(int archive) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    posix_spawn_file_actions_adddup2(&actions, archive, STDOUT_FILENO);
    char* const argv[] = {const_cast<char*>("tar"), const_cast<char*>("-czf"), const_cast<char*>("-"),
                          const_cast<char*>("-C"), const_cast<char*>("/tmp"),
                          const_cast<char*>("vireoide-webclient.log"), nullptr};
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

// The archive's name in /tmp can be foreseen: it is made here, never through
// a name or a link that someone else left there. An archive that tar did not
// finish goes again and the log stays, so a later line tries anew.
void archiveLogFile(const std::string& stamp) {
    std::string compact = stamp;
    compact.erase(std::remove(compact.begin(), compact.end(), ':'), compact.end());
    std::string path = "/tmp/vireoide-webclient-" + compact + ".tar.gz";
    int archive = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (archive < 0) return;
    bool packed = packLogInto(archive);
    packed = close(archive) == 0 && packed;
    unlink(packed ? LOG_FILE_PATH : path.c_str());
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void logdetail::writeLine(const std::string& level, const std::ostringstream& values) {
    std::string line = currentStamp();

    pthread_rwlock_wrlock(&logger_lock);
    int fd = openLogFile();
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && info.st_size > MAX_LOG_SIZE) {
        close(fd);
        archiveLogFile(line);
        fd = openLogFile();
    }
    line += "[" + level + "] " + values.str() + "\n";
    if (fd >= 0) {
        writeAll(fd, line);
        close(fd);
    } else {
        std::cerr << "无法打开日志文件！" << std::endl;
    }
    pthread_rwlock_unlock(&logger_lock);
}
