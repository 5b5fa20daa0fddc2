#pragma once
// The four settings kept in the settings file; read and changed on the GUI thread only.

#include <string>

struct SetpageConfig {
    std::string Theme = "Dark";
    std::string Loglevel = "LOG_LEVEL_INFO";
    std::string CloseAction = "Minimize";
    std::string Version = "V1.1";
};

extern SetpageConfig setdata;
