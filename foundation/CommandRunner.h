#pragma once
// Runs a shell command and collects its standard output.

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
