/*
 * Pulls the server's token from the start script's output: the text after the first "=" on the
 * last line that begins with "token=".
 */
#include <string_view>

#include "ConfigManager.h"
#include "Logger.h"

namespace {
constexpr std::string_view TOKEN_KEY = "token=";
}

std::string ConfigManager::getValueAfterEqual(std::string text) {
    // The value is the server's token: it stays out of the log.
    loggerDebug("get value after equal :");
    size_t equal = text.find('=');
    return equal == std::string::npos ? std::string() : text.substr(equal + 1);
}

std::string ConfigManager::startScriptToken(const std::string& startOutput) {
    std::string_view tokenLine;
    size_t start = 0;
    while (start < startOutput.size()) {
        size_t end = startOutput.find('\n', start);
        if (end == std::string::npos) end = startOutput.size();
        std::string_view line(startOutput.data() + start, end - start);
        // A later token line replaces an earlier one. With none, the empty view yields an empty
        // string.
        if (line.substr(0, TOKEN_KEY.size()) == TOKEN_KEY) tokenLine = line;
        start = end + 1;
    }
    return getValueAfterEqual(std::string(tokenLine));
}
