#pragma once

#include <string>

namespace testsupport {

// True when every character of text is complete: each lead byte is followed
// by exactly its continuation bytes.
bool wholeCharacters(const std::string& text);

}  // namespace testsupport
