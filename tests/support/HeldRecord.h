#pragma once
// A record held by an open, as a connection worker holds it, while the GUI
// thread's loop is watched.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ConnectNode.h"

namespace testsupport {

// Holds the record's reader lock on a thread of its own, and a timer on the
// GUI thread counts its ticks. The lock is let go once three ticks came while
// it was held, or after limit: a loop that waits for the lock ticks never.
class OpenHoldsRecord {
public:
    explicit OpenHoldsRecord(ConnectNode* node, std::chrono::seconds limit = std::chrono::seconds(30));
    ~OpenHoldsRecord();
    OpenHoldsRecord(const OpenHoldsRecord&) = delete;
    OpenHoldsRecord& operator=(const OpenHoldsRecord&) = delete;

    // Runs the loop until the lock was let go; true when the loop kept
    // running while it was held.
    bool loopRanWhileHeld();

private:
    static void tick(void* self);
    void hold(ConnectNode* node, std::chrono::seconds limit);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    int ticks_ = 0;
    std::thread thread_;
};

}  // namespace testsupport
