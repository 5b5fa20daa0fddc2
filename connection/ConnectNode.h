#pragma once
// Draft stand-in until the connection record lands; only what this branch reads.

#include <string>

class ConnectNode {
public:
    ConnectNode(std::string user, std::string hostname, int transport)
        : user(std::move(user)), hostname(std::move(hostname)), transport(transport) {}
    std::string getInstallMethod() { return installMethod; }
    void setInstallMethod(std::string method) {
        if (method == "SOURCES" || method == "LOCAL") installMethod = method;
    }
    std::string getDownloadPath() { return downloadPath; }
    void setDownloadPath(std::string path) { downloadPath = path; }

private:
    std::string user;
    std::string hostname;
    int transport;
    std::string installMethod;
    std::string downloadPath;
};
