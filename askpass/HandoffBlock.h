#pragma once
// The one block the client's password hand-off sends, and the answer ssh
// gets from it.

#include <cstddef>

constexpr size_t kBlockSize = 32;
// The block, one byte for a block without a zero, and the line feed.
constexpr size_t kAnswerSize = kBlockSize + 2;
// What the askpass program says on its error stream when it has no answer: a
// prompt after the one answer was refused. The client reads it as a refused
// login; ssh itself runs with -q and says nothing.
constexpr char kNoAnswerLine[] = "Permission denied: no password for this prompt\n";

// Reads the block from the hand-off peer on fd, which must run as this user,
// and leaves ssh's answer in answer: the bytes before the first zero, then a
// line feed. Returns the answer's length, or 0 when there is none to give.
size_t fetchAnswer(int fd, char (&answer)[kAnswerSize]);
