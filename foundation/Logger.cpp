#include "Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

void archiveLogFile(const std::string& stamp) {
    std::string compact = stamp;
    compact.erase(std::remove(compact.begin(), compact.end(), ':'), compact.end());
    std::string command = "cd /tmp && tar -czf vireoide-webclient-" + compact +
                          ".tar.gz  vireoide-webclient.log && rm -rf vireoide-webclient.log";
    (void)std::system(command.c_str());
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
