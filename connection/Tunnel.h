#pragma once
// What the tunnel code hands back and hands on: the result of making sure a
// server answers through its tunnel, and the start record of one watcher.

#include <string>

class ConnectNode;

struct TestHttpResult {
    bool status = false;
    // Empty on success.
    std::string message;
};

struct check_data {
    bool ssl = true;
    ConnectNode* node = nullptr;
    std::string peerSock;
};
