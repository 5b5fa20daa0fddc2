#pragma once
// A path opened as the user wrote it: from "/" one component at a time, each
// folder judged by the descriptor that was opened, as ssh judges the folders
// of its files (the user's or root's, and nobody else may write it unless it
// is sticky). No link is followed but the user's own, whose target is walked
// the same way. What was judged is then read through that descriptor alone.

#include <sys/stat.h>

#include <string>

// A descriptor, closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

struct TrustedOpen {
    // Open when the path was trusted.
    UniqueFd fd;
    // Why it was not: empty when it was.
    std::string distrust;
    // Nothing is there: a folder that does not exist holds no package.
    bool missing = false;
};

// The folder as a descriptor (O_PATH) that names it, not one to read.
TrustedOpen openTrustedFolder(const std::string& path);
// The file open for reading: a regular file of the user's or root's that
// neither group nor others may write, in a folder judged as above.
TrustedOpen openTrustedFile(const std::string& path);
// Why a file's own entry may not be run as the user; empty when it may.
std::string fileDistrust(const struct stat& entry);
