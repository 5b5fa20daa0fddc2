#pragma once
// Starting an ssh or scp child that asks the askpass program for the password
// or passphrase, and handing that text over on the one-shot socket.

#include <cstdio>
#include <string>

// A fresh hand-off socket path: one serves one command.
std::string handoffSocketPath();
// The child's three askpass variables as assignments to put in front of its
// command line: the client has threads and never changes its own
// environment. False (logged) when the working directory cannot be read.
bool askpassEnvironment(const std::string& sockpath, std::string& assignments);
// False for a key that opens with an empty passphrase: ssh asks nobody then.
bool keyNeedsPassphrase(const std::string& keyPath);
// Starts line with popen for reading. With handOff the socket listens before
// the child starts and serves password right after; null (logged) on failure.
FILE* startAskpassCommand(const std::string& line, const std::string& sockpath, const std::string& password,
                          bool handOff);
