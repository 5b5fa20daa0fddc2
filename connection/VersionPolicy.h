#pragma once
// What the version decision yields when a host's server is not running.

#include <string>

// Every host is held to this one requirement.
constexpr const char* SERVER_VERSION_REQUIREMENT = ">=0.1.4";

enum COMPARE_VERSION {
    VERSION_TOSTART = 0,
    VERSION_DOWNLOAD = 3,
    VERSION_TODEPLOY = 4,
    VERSION_NOLOCALPKG = 5,
    VERSION_ERROR = 8,
};

// Codes of a record's install method; anything but "SOURCES" is a local install.
enum INSTALL_METHOD {
    INSTALL_SOURCES = 102,
    INSTALL_LOCAL = 103,
};

struct COMPARERESULT {
    int result = VERSION_ERROR;
    std::string message;
    // The version to start, install or deploy; the required one on failure.
    std::string targetversion;
    bool equalok = true;
};
