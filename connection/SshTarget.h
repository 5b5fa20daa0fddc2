#pragma once
// The user and host of a command run on a host: checked before any command is
// built, and put on the ssh and scp command lines as one word.

#include <string>

// True when user and host can reach ssh and scp only as a login name and a
// host; otherwise false, with a log line and an "ERROR" event.
bool acceptsTarget(const std::string& user, const std::string& host);
// 'user@host', the destination of ssh.
std::string sshDestination(const std::string& user, const std::string& host);
// 'user@host': the start of an scp destination; an IPv6 address goes in
// brackets, as scp would read its colons as the start of the path. The path
// on the host follows, quoted by the caller where it must be.
std::string scpDestination(const std::string& user, const std::string& host);
// A local file as scp must read it: a relative path gets "./" in front, as
// scp takes a ":" before the first "/" for a host. Quoted for the shell.
std::string scpSource(const std::string& path);
