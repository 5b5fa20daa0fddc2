#pragma once
// The server package's copy at its fixed name in /tmp, locally and on a host.
// Every user may create entries there, so the copy is only ever a new file of
// the user's own: the user's own stale copy goes first, and whatever anyone
// else holds at the name (a link above all) is never written through.

#include <functional>
#include <string>

#include "CommandRunner.h"

// Runs ssh or scp with its arguments on the way to one host.
using HostCommand = std::function<cmd_out(const std::string& program, const std::string& arguments)>;

// Copies the local file from to path as a new file (mode 0600); false, with
// a log line, when path is held by anything but the user's own regular file.
bool copyToNewFile(const std::string& from, const std::string& path);

// Copies the local file pkgpath to "/tmp/" + name on the host of user and
// host: scp writes through what it finds, so it writes into a fresh directory
// only the user can enter, and the copy is hard-linked to its name from there.
bool copyToHostTmp(const HostCommand& run, const std::string& user, const std::string& host, const std::string& pkgpath,
                   const std::string& name);
