#include "MemoryScan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

// Static, so that looking allocates nothing: an allocation could take the
// very freed block that still holds the text.
char maps[1 << 18];
char chunk[1 << 20];

void readMaps() {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot read /proc/self/maps");
    size_t used = 0;
    for (ssize_t got; used + 1 < sizeof maps && (got = read(fd, maps + used, sizeof maps - 1 - used)) > 0;) {
        used += static_cast<size_t>(got);
    }
    maps[used] = '\0';
    close(fd);
}

// The writable private regions malloc hands memory out from: the heap and
// the anonymous mappings.
bool isHeapRegion(const char* line, unsigned long& start, unsigned long& end) {
    char perms[5] = {};
    int pathAt = 0;
    if (std::sscanf(line, "%lx-%lx %4s %*x %*x:%*x %*u %n", &start, &end, perms, &pathAt) < 3) return false;
    const char* path = line + pathAt;
    const bool anonymous = *path == '\0' || *path == '\n';
    // A sanitizer's shadow spans terabytes of untouched pages and holds no block of the program.
    const bool shadow = end - start > (1ul << 32);
    return perms[0] == 'r' && perms[1] == 'w' && !shadow && (anonymous || std::strncmp(path, "[heap]", 6) == 0);
}

// Reads through /proc/self/mem, so that a sanitizer does not take the freed
// blocks it watches for a fault of the test.
bool regionHolds(int mem, unsigned long start, unsigned long end, const char* text, size_t length) {
    for (unsigned long at = start; at < end;) {
        const size_t want = std::min<unsigned long>(sizeof chunk, end - at);
        const ssize_t got = pread(mem, chunk, want, static_cast<off_t>(at));
        if (got <= 0) return false;
        // The C library's search, not an instrumented loop: under a sanitizer
        // the heap is half a gigabyte.
        if (memmem(chunk, static_cast<size_t>(got), text, length) != nullptr) return true;
        // The next read overlaps this one, so that a text across the boundary is seen.
        const auto read = static_cast<unsigned long>(got);
        at += read > length ? read - length + 1 : read;
    }
    return false;
}

}  // namespace

bool heapHolds(const char* text) {
    const size_t length = std::strlen(text);
    readMaps();
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0) throw std::runtime_error("cannot read /proc/self/mem");
    bool found = false;
    for (char* line = maps; !found && line != nullptr && *line != '\0';) {
        char* next = std::strchr(line, '\n');
        if (next != nullptr) *next++ = '\0';
        unsigned long start = 0, end = 0;
        found = isHeapRegion(line, start, end) && regionHolds(mem, start, end, text, length);
        line = next;
    }
    close(mem);
    return found;
}

}  // namespace testsupport
