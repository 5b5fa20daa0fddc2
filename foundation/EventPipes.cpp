#include "EventPipes.h"

#include <fcntl.h>
#include <unistd.h>

#include "Logger.h"

int event_fd[2] = {-1, -1};
int event_choicefd[2] = {-1, -1};

namespace {
void sendLine(int fd, std::string text) {
    loggerDebug("send event :", text);
    if (text.empty()) return;
    text += "\n";
    (void)write(fd, text.data(), text.size());
}
}  // namespace

bool CreateEventPipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

void SendEvent(std::string text) { sendLine(event_fd[1], std::move(text)); }

void SendChoiceEvent(std::string text) { sendLine(event_choicefd[1], std::move(text)); }
