#pragma once
// The user's own processes as the kernel shows them in /proc: what program
// each runs and with which arguments, which of them hold a pipe, and ending
// one by what it is rather than by a word any command line may hold.

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// One process of the user's, this one aside: its pid, its executable's file
// name (as the kernel has it, not argv[0]) and its arguments.
struct OwnProcess {
    pid_t pid = 0;
    std::string program;
    std::vector<std::string> arguments;
};

// The processes of this process's effective uid but itself whose program and
// arguments satisfy wanted, each ended with SIGKILL and waited for a moment;
// a process that ended meanwhile is none of them. False (logged) when the
// process table could not be read (it did not hold this process), a signal
// could not be sent, or a process ran on after it.
bool endOwnProcesses(const std::function<bool(const OwnProcess&)>& wanted, const char* what);

// The user's processes, this one aside, that hold the pipe of the stream:
// a command started through it and whatever that started.
std::vector<pid_t> pipeHolders(FILE* stream);
// Ends every holder of the stream's pipe by its pid (logged with why), then
// closes the stream.
void endPipeHolders(FILE* stream, const std::string& why);
