#pragma once
// The GUI thread's side of the two event pipes: notices become toasts,
// "UPDATESTAT" lines row states, "CHANNELCLEAR" lines a question.

#include <string>

struct Event_DATA {
    std::string type;
    std::string value;
    std::string text;
};

// First word, second word, then the rest after the blanks that follow it.
Event_DATA deserialize(const std::string& line);

// Toolkit fd callbacks for the read ends of event_fd and event_choicefd.
void handleEvent(int fd, void* data);
void handle_ChoiceEvent(int fd, void* data);
