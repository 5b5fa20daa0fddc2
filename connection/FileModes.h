#pragma once
// Files that steer the user's ssh, browser and trust must be theirs alone to
// change, whatever umask an earlier run was started under.

#include <sys/types.h>

#include <string>

// Takes the given mode bits away from an existing file and logs the change;
// a file that is missing is left alone, a change that fails is logged.
void dropModeBits(const std::string& path, mode_t dropped);
