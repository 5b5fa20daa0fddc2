#pragma once
// Runs a shell command and collects its standard output.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

struct cmd_out {
    bool status = false;
    std::string output;
    // The command's own exit status; -1 when it is not known (not started,
    // ended by a signal or at a bound).
    int exitStatus = -1;
};

// The command goes to /bin/sh -c unchanged: callers quote what users typed.
// A command that fails gives no output; what it printed goes to the log.
// Without a deadline; its output is text (a NUL byte ends the line, or the
// 127 bytes of a longer one, it falls in) and ends it past kOutputCap.
cmd_out executeCommand(const char* command);
// The same with the command's error output joined to its output, as ssh
// brings a host's: a failed script's own words reach the log.
cmd_out executeJoined(const std::string& command);

// Output past this ends a command: far above any status, start or install output.
constexpr size_t kOutputCap = size_t{16} << 20;
// The longest the GUI thread waits for one command.
constexpr std::chrono::seconds kGuiWaitDeadline{20};

// A shell command in a session of its own, so that ending it ends all it
// started, backgrounded programs included; its standard output is on out.
struct ShellChild {
    pid_t pid = -1;
    int out = -1;
};
// out is -1 (errno set) when the command could not be started.
ShellChild startShell(const std::string& command);
// Ends the child's whole session at once, closes its output and reaps the shell.
void endShell(const ShellChild& child);

enum class CommandEnd { Ended, Deadline, Cap, ReadFailed, NotStarted };
struct Collected {
    CommandEnd end = CommandEnd::Ended;
    // The shell's wait status, once it ended by itself.
    int waitStatus = 0;
    std::string output;
};
// The exit status of a command that ended by itself with one, else -1.
int exitStatusOf(const Collected& collected);
// Reads the child's output by length, after what output already holds, until
// the end of the stream; at the deadline or past the cap it ends the child's
// session. Closes out and reaps the shell on every path.
Collected collectOutput(const ShellChild& child, std::chrono::steady_clock::time_point deadline, std::string output);
// Logs at error level which bound ended what; nothing when it ended by itself.
void logBoundHit(const std::string& what, const Collected& collected, std::chrono::seconds deadline);

// The one reader of a command's output: starts command, reads all it prints
// by length and reaps it. Ended at the deadline or past kOutputCap, which is
// logged; NotStarted (errno set) when it could not be started.
Collected runToEnd(const std::string& command, std::chrono::seconds deadline = kGuiWaitDeadline);

// executeCommand's result, output byte for byte, with the command ended at
// the deadline or past kOutputCap: status false, output empty.
cmd_out executeBounded(const char* command, std::chrono::seconds deadline);
