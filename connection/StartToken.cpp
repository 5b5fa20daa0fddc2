#include "ConfigManager.h"
#include "Logger.h"

std::string ConfigManager::getValueAfterEqual(std::string text) {
    // The value is the server's token: it stays out of the log.
    loggerDebug("get value after equal :");
    size_t equal = text.find('=');
    return equal == std::string::npos ? std::string() : text.substr(equal + 1);
}
