/*
 * Holds a record's reader lock on a worker thread while a repeating FLTK timeout on the GUI thread
 * counts ticks. The worker lets go after kTicks ticks or after limit, and loopRanWhileHeld then
 * tells which of the two it was. The constructor blocks until the lock is held before it arms the
 * timer, so every tick it counts falls inside the hold.
 */
#include "HeldRecord.h"

#include <FL/Fl.H>

namespace testsupport {

namespace {
constexpr int kTicks = 3;
constexpr double kTickPace = 0.05;
}  // namespace

OpenHoldsRecord::OpenHoldsRecord(ConnectNode* node, std::chrono::seconds limit)
    : thread_(&OpenHoldsRecord::hold, this, node, limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
    lock.unlock();
    Fl::add_timeout(kTickPace, tick, this);
}

OpenHoldsRecord::~OpenHoldsRecord() {
    Fl::remove_timeout(tick, this);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Makes the worker's wait predicate true, so join never waits out the limit when the
        // record is destroyed before three ticks came.
        ticks_ = kTicks;
    }
    changed_.notify_all();
    thread_.join();
}

void OpenHoldsRecord::hold(ConnectNode* node, std::chrono::seconds limit) {
    pthread_rwlock_rdlock(&node->lock);
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, limit, [this] { return ticks_ >= kTicks; });
    pthread_rwlock_unlock(&node->lock);
    released_ = true;
}

void OpenHoldsRecord::tick(void* data) {
    auto* self = static_cast<OpenHoldsRecord*>(data);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // Once released, the timeout is not repeated, so the count stops there.
        if (self->released_) return;
        ++self->ticks_;
    }
    self->changed_.notify_all();
    Fl::repeat_timeout(kTickPace, tick, data);
}

bool OpenHoldsRecord::loopRanWhileHeld() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (released_) return ticks_ >= kTicks;
        }
        Fl::wait(kTickPace);
    }
}

}  // namespace testsupport
