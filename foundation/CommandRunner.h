#pragma once
// Runs a shell command and collects its standard output.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

struct cmd_out {
    bool status = false;
    std::string output;
};

// The command goes to /bin/sh -c unchanged: callers quote what users typed.
// A command that fails gives no output; what it printed goes to the log.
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

enum class CommandEnd { Ended, Deadline, Cap, ReadFailed };
struct Collected {
    CommandEnd end = CommandEnd::Ended;
    // The shell's wait status, once it ended by itself.
    int waitStatus = 0;
    std::string output;
};
// Reads the child's output by length, after what output already holds, until
// the end of the stream; at the deadline or past the cap it ends the child's
// session. Closes out and reaps the shell on every path.
Collected collectOutput(const ShellChild& child, std::chrono::steady_clock::time_point deadline, std::string output);
// Logs at error level which bound ended what; nothing when it ended by itself.
void logBoundHit(const std::string& what, const Collected& collected, std::chrono::seconds deadline);

// executeCommand's result, read by length, with the command ended at the
// deadline or past kOutputCap: status false, output empty.
cmd_out executeBounded(const char* command, std::chrono::seconds deadline);
