// Starting a command whose login may ask the askpass program: the wait for
// the hand-off lasts until the askpass program comes or the command ends,
// whatever the command prints first.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "AskpassCommand.h"
#include "ConfigManager.h"
#include "ShellQuote.h"
#include "TestSupport.h"

using testsupport::TempDir;

TEST(AskpassCommand, TheWaitEndsWhenTheAskpassComesOrTheCommandEnds) {
    TempDir dir;
    std::string path = dir.file("handoff.sock");
    // The askpass program as ssh starts it: its answer goes to ssh, not to the stream.
    std::string askpass = "MYSOCKPATH=" + shellQuote(path) + " " RUN_DIR "/sshpass >/dev/null";
    std::string pipeful(100000, 'x');
    struct Case {
        std::string command;
        PasswordHandoff::Result handed;
        std::string output;
    } cases[] = {
        {"true", PasswordHandoff::Result::Ended, ""},
        {"echo went in", PasswordHandoff::Result::Ended, "went in\n"},
        {"echo before asking; sleep 0.3; " + askpass + "; echo after", PasswordHandoff::Result::Sent,
         "before asking\nafter\n"},
        // More than a pipe holds: unread, it would keep the command from ever asking.
        {"head -c 100000 /dev/zero | tr '\\0' x; " + askpass + "; echo", PasswordHandoff::Result::Sent,
         pipeful + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.substr(0, 40));
        // Sent or Ended: a wait that ran into its 15 s time-out would say Failed.
        AskpassStart start = startAskpassCommand(c.command, path, "pw", true);
        ASSERT_NE(start.stream, nullptr);
        EXPECT_EQ(start.handed, c.handed);
        struct stat info {};
        EXPECT_NE(lstat(path.c_str(), &info), 0) << "socket file left";
        std::string output = start.early;
        char piece[64];
        while (std::fgets(piece, sizeof piece, start.stream) != nullptr) output += piece;
        pclose(start.stream);
        EXPECT_EQ(output, c.output);
    }
}

// A command that prints past the output cap before anything asks for the
// password: the wait ends there, instead of holding all it prints until its
// time is out. The time is one no load brings it to, so that the cap alone
// ends it.
TEST(AskpassCommand, OutputPastTheCapBeforeTheAskpassEndsTheWait) {
    TempDir dir;
    std::string path = dir.file("handoff.sock");
    testsupport::LogTail log;
    ShellChild child;
    std::string early;
    HandoffCommand command{[&] {
                               child = startShell("head -c 40000000 /dev/zero; exec sleep 60");
                               return child.out;
                           },
                           &early, kOutputCap, std::chrono::minutes(10)};
    EXPECT_FALSE(ConfigManager::send_pwd("pw", path.c_str(), &command));
    endShell(child);
    EXPECT_EQ(command.handed, PasswordHandoff::Result::Failed);
    EXPECT_LT(early.size(), kOutputCap + 65536);
    EXPECT_NE(log.text().find("send_passwd not asked: the command printed past its cap of 16777216 bytes first"),
              std::string::npos)
        << log.text();
    struct stat info {};
    EXPECT_NE(lstat(path.c_str(), &info), 0) << "socket file left";
}

// A command that neither asks nor ends, as ssh on a link too slow to ask
// within the wait: the log tells it from a refused login.
TEST(AskpassCommand, AWaitThatEndsUnaskedSaysTheHostAskedForNoPassword) {
    TempDir dir;
    std::string path = dir.file("handoff.sock");
    testsupport::LogTail log;
    AskpassChild start = startAskpassChild("exec sleep 60", path, "pw", true);
    EXPECT_EQ(start.handed, PasswordHandoff::Result::Failed);
    EXPECT_EQ(start.child.out, -1);
    EXPECT_NE(log.text().find("[LOG_LEVEL_ERROR] send_passwd accept timeout: the host asked for no password within 15 s"),
              std::string::npos)
        << log.text();
}

// The hand-off both go through: the command starts only once the socket
// listens, owner-only, so its askpass can never come too early; a command
// that does not start, or ends unasked, leaves no socket behind.
TEST(AskpassCommand, SendPwdStartsTheCommandOnceTheSocketListens) {
    TempDir dir;
    std::string path = dir.file("handoff.sock");
    std::string askpass = "MYSOCKPATH=" + shellQuote(path) + " " RUN_DIR "/sshpass >/dev/null";
    struct Case {
        const char* name;
        std::string command;  // empty: the command does not start
        PasswordHandoff::Result handed;
        std::string output;
    } cases[] = {
        {"asks", "echo before; " + askpass + "; echo after", PasswordHandoff::Result::Sent, "before\nafter\n"},
        {"ends unasked", "echo gone", PasswordHandoff::Result::Ended, "gone\n"},
        {"does not start", "", PasswordHandoff::Result::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mode_t modeAtStart = 0;
        FILE* stream = nullptr;
        std::string output;
        HandoffCommand command{[&] {
                                   struct stat info {};
                                   if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
                                       modeAtStart = info.st_mode & 07777;
                                   if (c.command.empty()) return -1;
                                   stream = popen(c.command.c_str(), "r");
                                   return fileno(stream);
                               },
                               &output};
        EXPECT_EQ(ConfigManager::send_pwd("pw", path.c_str(), &command), c.handed == PasswordHandoff::Result::Sent);
        EXPECT_EQ(command.handed, c.handed);
        EXPECT_EQ(modeAtStart, 0600);
        struct stat info {};
        EXPECT_NE(lstat(path.c_str(), &info), 0) << "socket file left";
        if (stream != nullptr) {
            char piece[64];
            while (std::fgets(piece, sizeof piece, stream) != nullptr) output += piece;
            pclose(stream);
        }
        EXPECT_EQ(output, c.output);
    }
}

TEST(AskpassCommand, SendPwdStartsNoCommandWhenTheSocketCannotListen) {
    TempDir dir;
    bool started = false;
    HandoffCommand command{[&] {
        started = true;
        return -1;
    }};
    EXPECT_FALSE(ConfigManager::send_pwd("pw", dir.file("no such dir/handoff.sock").c_str(), &command));
    EXPECT_EQ(command.handed, PasswordHandoff::Result::Failed);
    EXPECT_FALSE(started);
}
