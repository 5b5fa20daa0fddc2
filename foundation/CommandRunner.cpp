#include "CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Logger.h"

extern char** environ;

namespace {

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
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

}  // namespace

cmd_out executeCommand(const char* command) {
    cmd_out result;
    FILE* pipe = popen(command, "re");
    if (pipe == nullptr) {
        const char* reason = std::strerror(errno);
        result.output = std::string("Error opening pipe:") + reason;
        loggerError("Error opening pipe:", reason);
        return result;
    }

    char piece[128];
    while (std::fgets(piece, sizeof piece, pipe) != nullptr) result.output += piece;

    int waitStatus = pclose(pipe);
    if (waitStatus == -1) {
        const char* reason = std::strerror(errno);
        result.output = std::string("Error closing pipe: ") + reason;
        loggerError("Error closing pipe:", reason);
        return result;
    }
    if (!WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0) {
        logFailure(command, waitStatus, result.output);
        result.output.clear();
        return result;
    }
    loggerDebug("ExecuteCommand success");
    result.status = true;
    return result;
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
    ShellChild child = startShell(command);
    if (child.out < 0) {
        const char* reason = std::strerror(errno);
        loggerError("Error opening pipe:", reason);
        return {false, std::string("Error opening pipe:") + reason};
    }
    Collected collected = collectOutput(child, std::chrono::steady_clock::now() + deadline, "");
    logBoundHit(command, collected, deadline);
    if (collected.end != CommandEnd::Ended) return {false, ""};
    int status = collected.waitStatus;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        logFailure(command, status, collected.output);
        return {false, ""};
    }
    loggerDebug("ExecuteCommand success");
    return {true, std::move(collected.output)};
}
