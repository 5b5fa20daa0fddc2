#pragma once
// Rewrites a whole file so that a failure part-way (a full disk, a file-size
// limit, a crash) never costs the file that was there.

#include <string>

enum class ReplaceResult { Replaced, NotOpened, NotWritten };

// Writes text to a new file beside path with the old file's mode, flushes it
// to disk and renames it over path. On any failure the new file is removed,
// path is left as it was and the failing step is logged.
ReplaceResult replaceFile(const std::string& path, const std::string& text);
