/*
 * Descriptor loops that retry after EINTR: reading a file to its end in 4096-byte pieces, and
 * writing a text until every byte is out.
 */
#include "FileText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool readFileText(const std::string& path, std::string& text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(fd);
    // n is 0 only at end of file; text is appended to, never cleared first.
    return n == 0;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
