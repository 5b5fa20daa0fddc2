#pragma once
// Starting an ssh or scp child that asks the askpass program for the password
// or passphrase, with the hand-off served right after.

#include <cstdio>
#include <string>

// The working directory, where the askpass program lies; false (logged) when
// it cannot be read.
bool askpassDirectory(std::string& directory);
// Starts line with popen for reading. With handOff the socket listens before
// the child starts and serves password right after; null (logged) on failure.
FILE* startAskpassCommand(const std::string& line, const std::string& sockpath, const std::string& password,
                          bool handOff);
