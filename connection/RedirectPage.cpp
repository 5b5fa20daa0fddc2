/*
 * Writes a short HTML page that sends a browser on to an address, and removes it again once a
 * browser has read it. write_redirect_page first clears older unread pages, then writes a file
 * named after the process id and a counter, sets an inotify watch on it and records its path in
 * the awaited set. remove_redirect_page_when_read hands the page to a detached thread that waits
 * for the read and then unlinks it, while discard_redirect_page unlinks it at once. Both end in
 * forget, which closes the watch and drops the path from the set, so later cleanups may take the
 * file.
 */
#include "RedirectPage.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "FileReplace.h"
#include "Logger.h"

namespace {

// Pages are named "open-<pid>-<counter>.html"; isPageName and isLeftOver rely on this shape.
constexpr const char* kPrefix = "open-";
constexpr const char* kSuffix = ".html";
// A browser that has not read its page by then was not started or hangs.
constexpr int kReadWaitMs = 60000;

// Pages whose browser is still awaited; the next write spares them. Never
// destroyed: a detached watch may still end while the program exits.
struct Awaited {
    std::mutex mutex;
    // Full paths, dir plus file name, so removeLeftPages must build its paths from the same dir
    // string to find them here.
    std::set<std::string> paths;
};

Awaited& awaited() {
    static auto* pages = new Awaited;
    return *pages;
}

// Atomic, so two threads of one process never get the same name; with the process id it also keeps
// running clients apart.
std::atomic<unsigned> page_number{0};

// Escapes the five HTML-special characters, so a quote in the address cannot close the refresh
// tag's content attribute.
std::string htmlEscape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string pageText(const std::string& address) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           htmlEscape(address) + "\"></head><body></body></html>\n";
}

bool isPageName(const std::string& name) {
    const std::string prefix = kPrefix, suffix = kSuffix;
    // The name must be longer than prefix and suffix together: "open-.html" (10 bytes) is
    // rejected, "open-12-0.html" (14 bytes) passes.
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Another running client of the same user may still be waiting for its
// browser to read a page of its own: only pages past that wait are left over.
bool isLeftOver(const std::string& name, const std::string& path) {
    // This process's own pages are leftovers at once; the awaited check before this call already
    // spared those still waited on.
    const std::string ours = kPrefix + std::to_string(getpid()) + "-";
    if (name.compare(0, ours.size(), ours) == 0) return true;
    struct stat info {};
    // lstat looks at the entry itself, not a link's target; if it fails, the file is kept. The age
    // is in seconds and is compared with 60.
    return lstat(path.c_str(), &info) == 0 && time(nullptr) - info.st_mtime > kReadWaitMs / 1000;
}

void removeLeftPages(const std::string& dir) {
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return;
    // Held across the whole scan, so the awaited set cannot change between the check and the
    // unlink.
    std::lock_guard<std::mutex> guard(awaited().mutex);
    while (dirent* entry = readdir(listing)) {
        std::string path = dir + entry->d_name;
        if (isPageName(entry->d_name) && awaited().paths.count(path) == 0 && isLeftOver(entry->d_name, path) &&
            unlink(path.c_str()) == 0)
            loggerInfo("redirect page left unread removed:", path);
    }
    closedir(listing);
}

void forget(const RedirectPage& page) {
    if (page.watch >= 0) close(page.watch);
    std::lock_guard<std::mutex> guard(awaited().mutex);
    awaited().paths.erase(page.path);
}

// True once the page was read and closed again; false after the wait.
bool waitForRead(int watch) {
    bool read = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadWaitMs);
    // Aligned so the buffer can be read as inotify_event records; one read may return several of
    // them.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{watch, POLLIN, 0};
        // The poll timeout is the time left until the deadline; a timeout or a poll error both end
        // the wait as unread.
        if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0) return false;
        ssize_t got = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The read is latched, so an open and close without any access does not count; the
            // page has to be read and then closed.
            if (event->mask & IN_ACCESS) read = true;
            if (read && (event->mask & IN_CLOSE_NOWRITE)) return true;
            // Each record is the fixed header followed by len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void removeWhenRead(RedirectPage page) {
    // Without a watch there is nothing to wait on, so the page stays on disk for a later write's
    // cleanup.
    if (page.watch >= 0 && waitForRead(page.watch)) {
        unlink(page.path.c_str());
        loggerDebug("redirect page read and removed:", page.path);
    } else {
        loggerInfo("redirect page not read, kept for the next open:", page.path);
    }
    // Only now does the path leave the awaited set: until here, removeLeftPages spares the file.
    forget(page);
}

// Bytes outside the unreserved set and "/" are percent-encoded.
std::string pathInUrl(const std::string& path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string url;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            // The byte is unsigned, so both nibbles index hex: a space (0x20) becomes "%20".
            url += hex[c & 15];
        }
    }
    return url;
}

}  // namespace

RedirectPage write_redirect_page(const std::string& dir, const std::string& address) {
    removeLeftPages(dir);
    RedirectPage page;
    // For example, pid 4242 and counter 0 give dir + "open-4242-0.html".
    std::string path = dir + kPrefix + std::to_string(getpid()) + "-" + std::to_string(page_number++) + kSuffix;
    // On failure the returned page has an empty path and no watch, and it is never added to the
    // awaited set.
    if (replaceFile(path, pageText(address)) != ReplaceResult::Replaced) return page;
    page.path = path;
    page.watch = inotify_init1(IN_CLOEXEC);
    // A failed watch does not drop the page: it is still returned, with watch -1.
    if (page.watch >= 0 && inotify_add_watch(page.watch, path.c_str(), IN_ACCESS | IN_CLOSE_NOWRITE) < 0) {
        close(page.watch);
        page.watch = -1;
    }
    std::lock_guard<std::mutex> guard(awaited().mutex);
    awaited().paths.insert(path);
    return page;
}

std::string redirect_page_url(const RedirectPage& page) { return "file://" + pathInUrl(page.path); }

void remove_redirect_page_when_read(RedirectPage page) {
    try {
        // The thread gets its own copy of the page and owns closing its watch.
        std::thread(removeWhenRead, page).detach();
    } catch (const std::system_error& error) {
        loggerError("redirect page watch not started:", error.what());
        // The file stays on disk, but it leaves the awaited set, so the next write removes it as
        // this process's own page.
        forget(page);
    }
}

void discard_redirect_page(RedirectPage page) {
    unlink(page.path.c_str());
    forget(page);
}
