#pragma once
// Looks for a text left in the heap of the test program itself, freed
// blocks included, as a secret that was never overwritten would be.

#include <string>

namespace testsupport {

// True when text lies anywhere in the heap or in an anonymous writable
// mapping. The main thread's stack and the read-only sections, where the
// test's own literal lies, are not looked at. Looking allocates nothing, so
// that two looks in a row see the same heap.
bool heapHolds(const char* text);

}  // namespace testsupport
