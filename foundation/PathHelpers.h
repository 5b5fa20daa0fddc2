#pragma once
// Judging a path the user typed as a browser: by its text, or by stat.

#include <string>

bool isDesktopShortcut(const std::string& path);
bool isSymbolicLink(const std::string& path);
// Any execute bit counts; neither the file type nor the caller's rights.
bool isExecutable(const std::string& path);
// The last slash-separated component, or "" when the path ends in "/".
std::string Get_Suffix_Name(const std::string& path);
