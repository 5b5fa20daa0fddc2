#pragma once
// What the tunnel code hands back and hands on: the result of making sure a
// server answers through its tunnel, and the start record of one watcher.

#include <atomic>
#include <cstdio>
#include <memory>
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
    // The serial of the one tunnel this watcher watches.
    unsigned long tunnel = 0;
    // The local port it forwards, which an edit of the record may change meanwhile.
    int transport = 0;
};

// One tunnel this process started and has not given up: its command's
// stream, a serial no other tunnel of the process gets, and whether its ssh
// has ended (the stream's end, seen by the thread that drains it).
struct TunnelEntry {
    FILE* stream = nullptr;
    unsigned long serial = 0;
    std::shared_ptr<std::atomic<bool>> ended;
};

// Where a tunnel stands for the code that started or watches it.
enum class TunnelState {
    Running,
    // Its ssh has ended: it forwards nothing any more.
    Ended,
    // No longer registered under that serial: cleared, given up or replaced.
    Gone,
};
