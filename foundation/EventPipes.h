#pragma once
// The write side of the two worker-to-GUI pipes. A line is
// "<kind> <value> <rest>\n", written with one write() so lines never mix.

#include <string>

// [0] read end, [1] write end; -1 until start-up creates the pipes.
extern int event_fd[2];
extern int event_choicefd[2];

// Makes one of the two pipes close-on-exec, so that the browser and the
// other children started by the client never hold it open; false on failure.
bool CreateEventPipe(int fds[2]);

void SendEvent(std::string text);
void SendChoiceEvent(std::string text);
