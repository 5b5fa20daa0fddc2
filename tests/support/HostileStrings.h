#pragma once
// Texts a user could type into any field that reaches a command line: shell
// and regex characters, option look-alikes, line breaks, bytes that are not
// UTF-8, very long and empty texts. Each one that a shell would run touches
// the canary file, so a canary that appears proves a field was run.

#include <string>
#include <vector>

namespace testsupport {

std::vector<std::string> hostileStrings(const std::string& canary);

}  // namespace testsupport
