#pragma once
// Draft: only the members of this branch until the manager core lands.

#include <string>

#include "ConnectNode.h"
#include "ServerInfo.h"
#include "VersionPolicy.h"

class ConfigManager {
public:
    // --- Status line, session id and version policy (none keeps state) ---
    static std::string getHostUUID();
    static std::string createHash(const std::string& text);
    static ServerInfo Convert_ServerInfo(std::string& output);
    static bool isArchSupported(const std::string& arch);

    static COMPARERESULT VersionCheck(ConnectNode* node, std::string local, std::string server,
                                      std::string source);
    static bool compareVersion(const std::string& a, const std::string& b);
    static std::string GetLocalPackage(ConnectNode* node, std::string arch, std::string defaultdir);
    static std::string GetPackageVersion(std::string name);
    static bool FileExist(std::string path);
    static int getInstallEnumValue(std::string method);

    // The start script's token: everything after the first "=".
    static std::string getValueAfterEqual(std::string text);
};
