#include "FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FileText.h"
#include "Logger.h"

namespace {

// The first step that failed and its errno; step stays null while all goes well.
struct Failure {
    const char* step = nullptr;
    int error = 0;

    bool check(bool ok, const char* name) {
        if (!ok && step == nullptr) {
            step = name;
            error = errno;
        }
        return ok;
    }
};

void logFailure(const Failure& failure, const std::string& path) {
    loggerError("file rewrite ", failure.step, " failed:", path, " ", std::strerror(failure.error),
                "; the old file is kept");
}

// Fills the new file and closes it. A file that did not exist before keeps
// the private mode the new file was made with.
Failure fillNewFile(int fd, const std::string& path, const std::string& text) {
    Failure failure;
    struct stat old {};
    bool hadOld = stat(path.c_str(), &old) == 0;
    if (failure.check(!hadOld || fchmod(fd, old.st_mode & 07777) == 0, "mode") &&
        failure.check(writeAll(fd, text), "write"))
        failure.check(fsync(fd) == 0, "sync");
    failure.check(close(fd) == 0, "close");
    return failure;
}

// Makes the rename itself survive a crash; the new file is in place either way.
void syncDirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0)
        loggerError("file rewrite directory sync failed:", dir, " ", std::strerror(errno));
    if (fd >= 0) close(fd);
}

}  // namespace

ReplaceResult replaceFile(const std::string& path, const std::string& text) {
    std::string temp = path + ".XXXXXX";
    // O_CREAT|O_EXCL under a fresh name: never opens a file or link already there.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    Failure failure;
    if (!failure.check(fd >= 0, "create")) {
        logFailure(failure, temp);
        return ReplaceResult::NotOpened;
    }
    failure = fillNewFile(fd, path, text);
    if (failure.step == nullptr) failure.check(std::rename(temp.c_str(), path.c_str()) == 0, "rename");
    if (failure.step != nullptr) {
        unlink(temp.c_str());
        logFailure(failure, path);
        return ReplaceResult::NotWritten;
    }
    syncDirectoryOf(path);
    return ReplaceResult::Replaced;
}
