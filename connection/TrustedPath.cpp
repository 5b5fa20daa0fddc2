/*
 * Opens a folder or file by walking its absolute path from "/" one name at a time with openat, so
 * each step is judged through the descriptor just opened rather than by a fresh lookup of the
 * path. Place holds the open folder and its shown path, and stepInto advances it. followOwnLink
 * splices the target of the user's own link into the names still to walk. openTrustedFile walks to
 * the file's folder, then opens the last name without following links and judges it.
 */
#include "TrustedPath.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <sstream>

namespace {

// As many as the kernel follows on one path.
constexpr int MAX_LINKS = 40;

bool ownedByUserOrRoot(const struct stat& entry) { return entry.st_uid == geteuid() || entry.st_uid == 0; }

bool othersMayWrite(const struct stat& entry) { return (entry.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

std::string folderDistrust(const struct stat& entry, const std::string& shown) {
    if (!S_ISDIR(entry.st_mode)) return "its folder " + shown + " is not a folder";
    if (!ownedByUserOrRoot(entry)) return "its folder " + shown + " is another user's";
    // A folder that others may write still passes when it is sticky, as /tmp is: there only an
    // entry's owner may remove or rename it.
    if (othersMayWrite(entry) && (entry.st_mode & S_ISVTX) == 0)
        return "others may write its folder " + shown + ", which is not sticky";
    return "";
}

TrustedOpen refused(std::string why, bool missing = false) {
    TrustedOpen result;
    result.distrust = std::move(why);
    result.missing = missing;
    return result;
}

// The names between the slashes; "." names the folder it is in.
std::deque<std::string> componentsOf(const std::string& path) {
    std::deque<std::string> components;
    std::istringstream in(path);
    // Empty names from doubled or trailing slashes are dropped, and so is ".", but ".." is kept so
    // the walk opens the real parent. Example: "a//./b/../c/" gives a, b, .., c.
    for (std::string name; std::getline(in, name, '/');)
        if (!name.empty() && name != ".") components.push_back(name);
    return components;
}

std::string joined(const std::string& folder, const std::string& name) {
    // Only the shown path is built here. Example: "/home/u" with ".." gives "/home", and "/home"
    // gives "/", because max keeps the root slash when rfind finds it at 0.
    if (name == "..") return folder == "/" ? folder : folder.substr(0, std::max<size_t>(folder.rfind('/'), 1));
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The walk's place: the folder open now and its path as walked.
struct Place {
    UniqueFd fd;
    std::string shown;
};

// "/" itself, judged like every folder after it.
std::string openRoot(Place& place) {
    place.fd = UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    place.shown = "/";
    struct stat entry {};
    if (place.fd.get() < 0 || fstat(place.fd.get(), &entry) != 0)
        return std::string("its folder / cannot be opened: ") + std::strerror(errno);
    return folderDistrust(entry, "/");
}

// A relative path starts where the client runs: getcwd gives that folder's
// path without links. Empty when it cannot.
std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : "";
}

// Puts the target of the user's own link named name, in the folder open at
// place, in front of what is left to walk: an empty text then. Why it may
// not be followed otherwise; nothing when name is no link.
std::optional<std::string> followOwnLink(Place& place, const std::string& name, const std::string& shown,
                                         std::deque<std::string>& pending, int& links) {
    struct stat entry {};
    if (fstatat(place.fd.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(entry.st_mode))
        return std::nullopt;
    // Only a link owned by the effective user is followed; a link owned by root is refused too.
    if (entry.st_uid != geteuid()) return "its folder " + shown + " is another user's link";
    if (++links > MAX_LINKS) return "too many links on the way to " + shown;
    char target[PATH_MAX];
    ssize_t length = readlinkat(place.fd.get(), name.c_str(), target, sizeof target);
    // A length that fills the buffer may have been cut short, so the link is refused rather than
    // followed.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return "its link " + shown + " cannot be read";
    const std::string to(target, static_cast<size_t>(length));
    std::deque<std::string> components = componentsOf(to);
    pending.insert(pending.begin(), components.begin(), components.end());
    // An absolute target restarts the walk at "/", which is judged again. A relative one is walked
    // from the folder still open, so place stays as it was.
    return to[0] == '/' ? openRoot(place) : "";
}

// Steps into the folder name at place, or says why not.
std::string stepInto(Place& place, const std::string& name, std::deque<std::string>& pending, int& links,
                     bool& missing) {
    const std::string shown = joined(place.shown, name);
    // O_NOFOLLOW makes the open fail on a link, so every link passes through followOwnLink before
    // the walk goes on.
    UniqueFd opened(openat(place.fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (opened.get() < 0) {
        int error = errno;
        if (std::optional<std::string> why = followOwnLink(place, name, shown, pending, links)) return *why;
        // The name counts as missing only when it is absent and is no link.
        missing = error == ENOENT;
        return "its folder " + shown + " cannot be opened: " + std::strerror(error);
    }
    struct stat entry {};
    if (fstat(opened.get(), &entry) != 0) return "its folder " + shown + " cannot be read: " + std::strerror(errno);
    if (std::string why = folderDistrust(entry, shown); !why.empty()) return why;
    place.fd = std::move(opened);
    place.shown = shown;
    return "";
}

}  // namespace

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

std::string fileDistrust(const struct stat& entry) {
    if (S_ISLNK(entry.st_mode)) return "a link";
    if (!S_ISREG(entry.st_mode)) return "not a regular file";
    if (!ownedByUserOrRoot(entry)) return "owned by another user";
    if (othersMayWrite(entry)) return "group or others may write it";
    return "";
}

TrustedOpen openTrustedFolder(const std::string& path) {
    Place place;
    const std::string walked = absolute(path);
    if (walked.empty()) return refused(std::string("the working directory cannot be read: ") + std::strerror(errno));
    if (std::string why = openRoot(place); !why.empty()) return refused(why);
    std::deque<std::string> pending = componentsOf(walked);
    int links = 0;
    // Each step may push a link's names back in front. The loop ends once every name, spliced ones
    // included, has been walked, or MAX_LINKS has been passed.
    while (!pending.empty()) {
        std::string name = pending.front();
        pending.pop_front();
        bool missing = false;
        if (std::string why = stepInto(place, name, pending, links, missing); !why.empty())
            return refused(why, missing);
    }
    TrustedOpen result;
    result.fd = std::move(place.fd);
    return result;
}

TrustedOpen openTrustedFile(const std::string& path) {
    size_t slash = path.rfind('/');
    // Example: "pkg/a.deb" gives the folder "pkg/" and the name "a.deb", and "a.deb" gives the
    // folder ".". A path that ends in "/" gives an empty name and is refused.
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return refused("not a file name");
    TrustedOpen folder = openTrustedFolder(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    if (!folder.distrust.empty()) return folder;
    // Not blocking: a fifo planted under the name must not hold the client.
    TrustedOpen file;
    file.fd = UniqueFd(openat(folder.fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd.get() < 0) {
        // O_NOFOLLOW fails with ELOOP on a link. ENOENT marks the file as missing, so the caller
        // can tell a missing file from a distrusted one.
        int error = errno;
        return refused(error == ELOOP ? "a link" : std::string("cannot be read: ") + std::strerror(error),
                       error == ENOENT);
    }
    struct stat entry {};
    if (fstat(file.fd.get(), &entry) != 0) return refused(std::string("cannot be read: ") + std::strerror(errno));
    if (std::string why = fileDistrust(entry); !why.empty()) return refused(why);
    return file;
}
