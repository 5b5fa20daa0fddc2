/*
 * Sends newline-ended event lines down two pipes whose write ends never block. CreateEventPipes
 * must run first, on the thread that reads the pipes. That thread never waits: it queues the rest
 * of a line, and FlushQueuedEvents later writes queued lines out in order. queueMutex guards the
 * queue and the reader's identity.
 */
#include "EventPipes.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <set>

#include "Logger.h"

int event_fd[2] = {-1, -1};
int event_choicefd[2] = {-1, -1};

namespace {
struct QueuedLine {
    int fd;
    std::string rest;
};

std::mutex queueMutex;
std::deque<QueuedLine> queuedLines;
pthread_t readerThread;
bool readerKnown = false;

// Until CreateEventPipes runs, every caller counts as a worker and waits for room.
bool onReaderThread() { return readerKnown && pthread_equal(pthread_self(), readerThread); }

bool queuedFor(int fd) {
    for (const QueuedLine& line : queuedLines) {
        if (line.fd == fd) return true;
    }
    return false;
}

// Writes what fits without waiting; returns the bytes written, or -1 when the
// pipe is gone.
ssize_t writeSome(int fd, const std::string& text, size_t from) {
    for (;;) {
        ssize_t n = write(fd, text.data() + from, text.size() - from);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        // A full pipe yields 0, not an error, so the caller chooses between waiting and queueing.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

void waitForRoom(int fd) {
    pollfd writable{fd, POLLOUT, 0};
    while (poll(&writable, 1, -1) < 0 && errno == EINTR) {
    }
}

// A worker waits for room; the reader thread queues what does not fit, and
// once a line waits, its later lines to the same pipe wait behind it.
void writeLine(int fd, const std::string& text) {
    const bool reader = onReaderThread();
    std::unique_lock<std::mutex> hold(queueMutex, std::defer_lock);
    if (reader) {
        hold.lock();
        // Queueing behind an earlier line keeps one pipe's lines in the order sent.
        if (queuedFor(fd)) {
            queuedLines.push_back({fd, text});
            return;
        }
    }
    for (size_t done = 0; done < text.size();) {
        ssize_t n = writeSome(fd, text, done);
        if (n < 0) return;
        done += static_cast<size_t>(n);
        if (done == text.size()) return;
        if (reader) {
            // For a 100-byte line of which 60 bytes fit, the last 40 are queued.
            queuedLines.push_back({fd, text.substr(done)});
            return;
        }
        waitForRoom(fd);
    }
}

void sendLine(int fd, std::string text) {
    loggerDebug("send event :", text);
    // Empty text sends nothing, not even a newline.
    if (text.empty()) return;
    text += "\n";
    writeLine(fd, text);
}

}  // namespace

bool CreateEventPipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    return fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK) == 0;
}

bool CreateEventPipes() {
    std::lock_guard<std::mutex> hold(queueMutex);
    readerThread = pthread_self();
    readerKnown = true;
    return CreateEventPipe(event_fd) && CreateEventPipe(event_choicefd);
}

void SendEvent(std::string text) { sendLine(event_fd[1], std::move(text)); }

void SendChoiceEvent(std::string text) { sendLine(event_choicefd[1], std::move(text)); }

void FlushQueuedEvents() {
    std::lock_guard<std::mutex> hold(queueMutex);
    std::set<int> full;
    for (auto line = queuedLines.begin(); line != queuedLines.end();) {
        // Once a pipe takes only part of a line, its later lines wait for the next flush, keeping
        // their order; other pipes are still tried.
        if (full.count(line->fd) != 0) {
            ++line;
            continue;
        }
        ssize_t n = writeSome(line->fd, line->rest, 0);
        // A line is dropped once fully written or once its pipe is gone.
        if (n < 0 || static_cast<size_t>(n) == line->rest.size()) {
            line = queuedLines.erase(line);
            continue;
        }
        line->rest.erase(0, static_cast<size_t>(n));
        full.insert(line->fd);
        ++line;
    }
}
