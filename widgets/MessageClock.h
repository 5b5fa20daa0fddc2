#pragma once
// The clock that ages the toasts. The program uses the system time; tests put
// a clock of their own in its place to age toasts without waiting.

#include <ctime>

using MessageClock = time_t (*)();

time_t messageNow();
// Null puts the system time back.
void setMessageClock(MessageClock clock);
