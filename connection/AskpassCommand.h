#pragma once
// Starting an ssh or scp child that asks the askpass program for the password
// or passphrase, with the hand-off served right after. Shared by the ssh
// runner and the tunnel.

#include <cstddef>
#include <cstdio>
#include <string>

#include "CommandRunner.h"
#include "PasswordHandoff.h"

class ConnectNode;

// The longest ssh or scp command line either starts.
constexpr size_t kMaxCommandLine = 1023;

// The login options of ssh and scp for the record, with a leading blank: the
// password, or the record's key, and a host key learnt on first contact.
// batchKey keeps a key login from asking anybody.
std::string sshLoginOptions(ConnectNode* node, bool batchKey);

// "/tmp/webclient-", a fresh random number, ".sock": one serves one command.
std::string handoffSocketPath();
// The working directory, where the askpass program lies; false (logged) when
// it cannot be read.
bool askpassDirectory(std::string& directory);
// Assignments to put in front of an ssh or scp command line, so that only the
// child gets SSH_ASKPASS, DISPLAY and MYSOCKPATH: the client has threads and
// never changes its own environment.
std::string askpassEnvironment(const std::string& directory, const std::string& sockpath);
struct AskpassStart {
    // The command's stream; null (logged) when it did not start or the hand-off failed.
    FILE* stream = nullptr;
    // Sent, or Ended when the command ended without asking.
    PasswordHandoff::Result handed = PasswordHandoff::Result::Sent;
    // What the command printed before the hand-off ended; the stream holds the rest.
    std::string early;
};

// Starts line with popen for reading. With handOff the socket listens before
// the child starts and serves password right after.
AskpassStart startAskpassCommand(const std::string& line, const std::string& sockpath, const std::string& password,
                                 bool handOff);

struct AskpassChild {
    // The command in a session of its own; out is -1 (logged) when it did not
    // start or the hand-off failed.
    ShellChild child;
    PasswordHandoff::Result handed = PasswordHandoff::Result::Sent;
    // What the command printed before the hand-off ended, at most about kOutputCap.
    std::string early;
};
// The same for a command whose caller reads it to its end and may end it.
AskpassChild startAskpassChild(const std::string& line, const std::string& sockpath, const std::string& password,
                               bool handOff);
