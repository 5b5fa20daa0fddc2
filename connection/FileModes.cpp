/*
 * Removes chosen permission bits from an existing file with stat and chmod and logs the outcome.
 * Modes in the log are written as four-digit octal.
 */
#include "FileModes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Logger.h"

namespace {
std::string octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}
}  // namespace

void dropModeBits(const std::string& path, mode_t dropped) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) loggerError("file mode not checked:", path, " ", std::strerror(errno));
        return;
    }
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits. For
    // example, mode 0664 with dropped 0022 becomes 0644. If no dropped bit is set, there is no
    // chmod and no log.
    mode_t mode = info.st_mode & 07777;
    if ((mode & dropped) == 0) return;
    if (chmod(path.c_str(), mode & ~dropped) != 0) {
        loggerError("file mode not restricted:", path, " ", octal(mode), " ", std::strerror(errno));
        return;
    }
    loggerInfo("file mode restricted:", path, " ", octal(mode), " to ", octal(mode & ~dropped));
}
