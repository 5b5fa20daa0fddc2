#pragma once
// Runs a shell command and collects its standard output.

#include <string>

struct cmd_out {
    bool status = false;
    std::string output;
};

// The command goes to /bin/sh -c unchanged: callers quote what users typed.
cmd_out executeCommand(const char* command);
