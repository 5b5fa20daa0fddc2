/*
 * Holds the replaceable clock behind messageNow, which starts as the system time.
 */
#include "MessageClock.h"

namespace {
time_t systemNow() { return time(nullptr); }
MessageClock currentClock = systemNow;
}  // namespace

time_t messageNow() { return currentClock(); }

void setMessageClock(MessageClock clock) { currentClock = clock ? clock : systemNow; }
