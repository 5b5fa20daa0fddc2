/*
 * Support for announcing a running server: a random hex token, files written whole under a
 * temporary name and renamed into place, and a handler that removes given paths on termination
 * signals and exits with status 0.
 */
#include "RunFiles.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

std::vector<std::string> pathsToRemove;

void removeAndExit(int) {
    for (const std::string& path : pathsToRemove) unlink(path.c_str());
    _exit(0);
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

std::string makeToken() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
    std::string hex;
    char digits[3];
    for (unsigned char byte : bytes) {
        // Two hex digits plus the terminating zero fill digits; 32 bytes give 64 characters.
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

bool writeOwnerOnlyFile(const std::string& path, const std::string& text, std::string& error) {
    std::string partial = path + ".part";
    // A leftover .part is removed so the exclusive create can succeed. Readers of path see either
    // the old file or the finished one, since rename replaces it in one step.
    unlink(partial.c_str());
    int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "open " + partial + ": " + std::strerror(errno);
        return false;
    }
    bool written = writeAll(fd, text);
    if (close(fd) != 0 || !written || rename(partial.c_str(), path.c_str()) != 0) {
        error = "write " + path + ": " + std::strerror(errno);
        unlink(partial.c_str());
        return false;
    }
    return true;
}

void removeOnTermination(const std::vector<std::string>& paths) {
    pathsToRemove = paths;
    struct sigaction action {};
    action.sa_handler = removeAndExit;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}
