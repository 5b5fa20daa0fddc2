#pragma once
// The write side of the two worker-to-GUI pipes. A line is
// "<kind> <value> <rest>\n", written with one write() so lines never mix.

#include <string>

// [0] read end, [1] write end; -1 until start-up creates the pipes.
extern int event_fd[2];
extern int event_choicefd[2];

// Creates both pipes, close-on-exec, with write ends that never block, and
// makes the calling thread their reader. False when a pipe cannot be made.
bool CreateEventPipes();
// Makes one such pipe: both ends close-on-exec, so that the browser and the
// other children never hold it open, and a write end that never blocks.
bool CreateEventPipe(int fds[2]);

void SendEvent(std::string text);
void SendChoiceEvent(std::string text);

// The reader thread cannot wait for room in a pipe only it empties: lines it
// writes to a full pipe wait here, in order, until it has read. Writes as many
// of them as fit now; the reader calls it after each read.
void FlushQueuedEvents();
