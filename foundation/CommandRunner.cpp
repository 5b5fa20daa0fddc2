#include "CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Logger.h"

extern char** environ;

namespace {

// -1, poll's wait without end, for a command without a deadline.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    if (deadline == std::chrono::steady_clock::time_point::max()) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int reap(pid_t pid) {
    int waitStatus = 0;
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    return waitStatus;
}

// Appends what is there to read; false at the end of the stream or on an error.
bool readPiece(int fd, std::string& output, bool& failed) {
    char piece[65536];
    ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    failed = n < 0;
    if (n <= 0) return false;
    output.append(piece, static_cast<size_t>(n));
    return true;
}

CommandEnd readUntilEnd(int fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
    bool failed = false;
    for (;;) {
        if (output.size() > kOutputCap) return CommandEnd::Cap;
        pollfd watched{fd, POLLIN, 0};
        int ready = poll(&watched, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return CommandEnd::ReadFailed;
        if (ready == 0) return CommandEnd::Deadline;
        if (!readPiece(fd, output, failed)) return failed ? CommandEnd::ReadFailed : CommandEnd::Ended;
    }
}

// A failed command's words are all that tells why it failed: the caller gets
// no output from it. Command lines hold no secrets.
void logFailure(const char* command, int waitStatus, const std::string& output) {
    if (WIFEXITED(waitStatus))
        loggerError("command failed, exit status ", WEXITSTATUS(waitStatus), ": ", command, "\n", output);
    else
        loggerError("command ended by signal ", WTERMSIG(waitStatus), ": ", command, "\n", output);
}

Collected runUntil(const std::string& command, std::chrono::steady_clock::time_point deadline) {
    ShellChild child = startShell(command);
    if (child.out < 0) return {CommandEnd::NotStarted, 0, ""};
    return collectOutput(child, deadline, "");
}

// As fgets into 128 bytes gathers it: a NUL byte ends the piece, a line or
// the next 127 bytes of a longer one, that it falls in.
std::string asText(const std::string& bytes) {
    constexpr size_t kPiece = 127;
    std::string text;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = std::min(bytes.find('\n', at), bytes.size() - 1) + 1;
        end = std::min(end, at + kPiece);
        size_t nul = bytes.find('\0', at);
        text.append(bytes, at, std::min(nul, end) - at);
        at = end;
    }
    return text;
}

// A command that did not end by itself with 0 gives no output; the bounds
// are logged by whoever set them.
cmd_out judged(const char* command, Collected& collected) {
    if (collected.end == CommandEnd::NotStarted) {
        const char* reason = std::strerror(errno);
        loggerError("Error opening pipe:", reason);
        return {false, std::string("Error opening pipe:") + reason};
    }
    if (collected.end != CommandEnd::Ended) return {false, ""};
    int exitStatus = exitStatusOf(collected);
    if (exitStatus != 0) {
        logFailure(command, collected.waitStatus, collected.output);
        return {false, "", exitStatus};
    }
    loggerDebug("ExecuteCommand success");
    return {true, std::move(collected.output), 0};
}

}  // namespace

int exitStatusOf(const Collected& collected) {
    bool exited = collected.end == CommandEnd::Ended && WIFEXITED(collected.waitStatus);
    return exited ? WEXITSTATUS(collected.waitStatus) : -1;
}

Collected runToEnd(const std::string& command, std::chrono::seconds deadline) {
    Collected collected = runUntil(command, std::chrono::steady_clock::now() + deadline);
    logBoundHit(command, collected, deadline);
    return collected;
}

// Without a deadline only the cap can end the command, so the deadline the
// log line would name is never shown.
cmd_out executeCommand(const char* command) {
    Collected collected = runUntil(command, std::chrono::steady_clock::time_point::max());
    logBoundHit(command, collected, std::chrono::seconds::zero());
    collected.output = asText(collected.output);
    return judged(command, collected);
}

cmd_out executeJoined(const std::string& command) { return executeCommand(("exec 2>&1; " + command).c_str()); }

ShellChild startShell(const std::string& command) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    int error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        errno = error;
        return {};
    }
    return {pid, ends[0]};
}

// The shell is reaped only after the kill: until then its pid names the
// session, and no other process can get that number.
void endShell(const ShellChild& child) {
    kill(-child.pid, SIGKILL);
    close(child.out);
    reap(child.pid);
}

Collected collectOutput(const ShellChild& child, std::chrono::steady_clock::time_point deadline, std::string output) {
    Collected collected;
    collected.output = std::move(output);
    collected.end = readUntilEnd(child.out, deadline, collected.output);
    if (collected.end != CommandEnd::Ended) {
        endShell(child);
        return collected;
    }
    close(child.out);
    collected.waitStatus = reap(child.pid);
    return collected;
}

void logBoundHit(const std::string& what, const Collected& collected, std::chrono::seconds deadline) {
    if (collected.end == CommandEnd::Deadline)
        loggerError(what, " ran past its deadline of ", deadline.count(), " s and was ended");
    else if (collected.end == CommandEnd::Cap)
        loggerError(what, " printed past its cap of ", kOutputCap, " bytes and was ended");
    else if (collected.end == CommandEnd::ReadFailed)
        loggerError(what, ": its output could not be read, so it was ended");
}

cmd_out executeBounded(const char* command, std::chrono::seconds deadline) {
    Collected collected = runToEnd(command, deadline);
    return judged(command, collected);
}
