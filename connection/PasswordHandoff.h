#pragma once
// The one-shot unix socket on which the askpass program fetches the password
// that the user typed: one 32-byte block for one peer of the client's own uid.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// How long the hand-off waits for the askpass program.
constexpr std::chrono::seconds kAskpassWait{15};

class PasswordHandoff {
public:
    enum class Result { Sent, Ended, Failed };

    // Binds and listens at sockpath (mode 0600 before listening); see ready().
    explicit PasswordHandoff(const char* sockpath);
    // Closes the sockets and removes the socket file, when it was bound here.
    ~PasswordHandoff();
    PasswordHandoff(const PasswordHandoff&) = delete;
    PasswordHandoff& operator=(const PasswordHandoff&) = delete;

    bool ready() const { return listenFd_ >= 0; }
    // Waits up to wait for the askpass program and sends it the block, then
    // closes and removes the socket. With a command stream, stops early when
    // the command ends first (Ended); what it prints meanwhile (ssh's own
    // words, a banner) is read off, so that the pipe never fills, and kept in
    // early when given; past earlyCap bytes there the wait fails.
    Result serve(const std::string& password, int commandFd = -1, std::string* early = nullptr,
                 size_t earlyCap = SIZE_MAX, std::chrono::seconds wait = kAskpassWait);

private:
    Result waitForPeer(const std::string& password, int commandFd, std::string* early, size_t earlyCap,
                       std::chrono::seconds wait);
    int acceptOwnPeer();
    void shut();

    std::string path_;
    int listenFd_ = -1;
    bool bound_ = false;
};

// A command that asks for the hand-off, started once the socket listens so
// that its askpass cannot come too early.
struct HandoffCommand {
    // Starts it and gives its output descriptor, -1 when it did not start.
    std::function<int()> start;
    // See PasswordHandoff::serve.
    std::string* early = nullptr;
    size_t earlyCap = SIZE_MAX;
    std::chrono::seconds wait = kAskpassWait;
    // Sent, Ended when it ended without asking, or Failed.
    PasswordHandoff::Result handed = PasswordHandoff::Result::Failed;
};
