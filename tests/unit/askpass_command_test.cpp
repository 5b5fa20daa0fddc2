// Starting a command whose login may ask the askpass program: the wait for
// the hand-off ends as soon as the command shows it will not ask.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "AskpassCommand.h"
#include "TestSupport.h"

using testsupport::TempDir;

TEST(AskpassCommand, ACommandThatGoesOnWithoutAskingEndsTheWaitAndSaysHow) {
    struct Case {
        const char* command;
        PasswordHandoff::Result handed;
        std::string output;
    } cases[] = {
        {"true", PasswordHandoff::Result::Ended, ""},
        {"echo went in", PasswordHandoff::Result::NotAsked, "went in\n"},
    };
    TempDir dir;
    std::string path = dir.file("handoff.sock");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto started = std::chrono::steady_clock::now();
        auto handed = PasswordHandoff::Result::Sent;
        FILE* stream = startAskpassCommand(c.command, path, "pw", true, &handed);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(handed, c.handed);
        struct stat info {};
        EXPECT_NE(lstat(path.c_str(), &info), 0) << "socket file left";
        std::string output;
        char piece[64];
        while (std::fgets(piece, sizeof piece, stream) != nullptr) output += piece;
        pclose(stream);
        EXPECT_EQ(output, c.output);
    }
}
