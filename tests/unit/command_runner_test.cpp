#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "CommandRunner.h"
#include "FileText.h"
#include "PathHelpers.h"
#include "TestSupport.h"

using testsupport::LogTail;

TEST(ExecuteCommand, ReportsExitStatusAndOutput) {
    struct Case {
        const char* command;
        bool status;
        std::string output;
        int exitStatus;
    };
    const std::string longLine(300, 'x');
    const Case cases[] = {
        {"printf 'one\\ntwo\\n'; exit 0", true, "one\ntwo\n", 0},
        {"echo partial; exit 1", false, "", 1},
        {"no-such-command-anywhere 2>/dev/null", false, "", 127},
        {"kill -9 $$", false, "", -1},
        {"printf '%0300d\\n' 0 | tr 0 x", true, longLine + "\n", 0},
        {"printf 'ab\\0cd\\nef\\n'", true, "abef\n", 0},
        // A NUL byte loses only the rest of the 127-byte piece it falls in.
        {"printf '%0200d\\0%0100d\\n' 0 0 | tr 0 x", true, std::string(127 + 73 + 47, 'x') + "\n", 0},
    };
    for (const Case& c : cases) {
        cmd_out result = executeCommand(c.command);
        EXPECT_EQ(result.status, c.status) << c.command;
        EXPECT_EQ(result.output, c.output) << c.command;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.command;
    }
}

// A failed command gives its caller no output, but what it printed (with its
// error output, when joined) reaches the log; a command that succeeds keeps
// its output out of the error lines.
TEST(ExecuteCommand, AFailedCommandsWordsReachTheLog) {
    struct Case {
        std::string command;
        bool joined;
        bool status;
        std::string output;
        std::string logged;
    };
    const Case cases[] = {
        {"echo said-3a; echo err-3a >&2; exit 3", true, false, "",
         "[LOG_LEVEL_ERROR] command failed, exit status 3: exec 2>&1; echo said-3a; echo err-3a >&2; exit 3\n"
         "said-3a\nerr-3a\n"},
        {"echo said-3b; exit 4", false, false, "",
         "[LOG_LEVEL_ERROR] command failed, exit status 4: echo said-3b; exit 4\nsaid-3b\n"},
        {"echo said-3c; kill -9 $$", false, false, "",
         "[LOG_LEVEL_ERROR] command ended by signal 9: echo said-3c; kill -9 $$\nsaid-3c\n"},
        {"echo said-3d; echo err-3d >&2", true, true, "said-3d\nerr-3d\n", ""},
    };
    for (const Case& c : cases) {
        LogTail log;
        cmd_out result = c.joined ? executeJoined(c.command) : executeCommand(c.command.c_str());
        EXPECT_EQ(result.status, c.status) << c.command;
        EXPECT_EQ(result.output, c.output) << c.command;
        if (c.logged.empty())
            EXPECT_EQ(log.errors().find(c.output), std::string::npos) << log.errors();
        else
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
}

namespace {

// True once the process has ended: gone, or a zombie left to its new parent.
bool hasEnded(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(") ");
    return close == std::string::npos || text[close + 2] == 'Z';
}

// A killed process takes a moment to end, a long one on a loaded machine.
bool endsSoon(const std::string& pid) {
    for (int i = 0; i < 400 && !hasEnded(pid); ++i) usleep(50000);
    return hasEnded(pid);
}

}  // namespace

// The bounded form reads by length, and at its deadline or past the output
// cap ends the command with all it left in the background. Each case meets
// one bound at most: the others get a deadline that no load brings them to,
// the one held past its deadline prints nothing.
TEST(ExecuteBounded, ReadsByLengthAndEndsTheWholeCommandAtItsBounds) {
    using std::chrono::seconds;
    testsupport::TempDir dir;
    const std::string held = dir.file("held.pid");
    const seconds unreached(600);
    struct Case {
        std::string command;
        seconds deadline;
        bool status;
        std::string output;
        const char* logged;
    };
    const Case cases[] = {
        {"printf 'ab\\0cd\\nef\\n'", unreached, true, std::string("ab\0cd\nef\n", 9), nullptr},
        {"echo partial; exit 1", unreached, false, "", nullptr},
        {"kill -9 $$", unreached, false, "", nullptr},
        {"(sleep 60 & echo $! >" + held + ")", seconds(5), false, "", " ran past its deadline of 5 s and was ended"},
        {"head -c 40000000 /dev/zero | tr '\\0' x; echo", unreached, false, "",
         " printed past its cap of 16777216 bytes and was ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        testsupport::LogTail log;
        cmd_out result = executeBounded(c.command.c_str(), c.deadline);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.output == c.output) << result.output.size();
        if (c.logged != nullptr) {
            EXPECT_NE(log.text().find(c.command + c.logged), std::string::npos) << log.text();
        }
    }
    std::string pid = testsupport::readFile(held);
    pid = pid.substr(0, pid.find('\n'));
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(endsSoon(pid)) << "the background job outlived its command";
}

TEST(PathHelpers, DesktopShortcutIsJudgedByTextAlone) {
    const std::pair<const char*, bool> cases[] = {
        {"firefox.desktop", true}, {".desktop", true}, {"/usr/share/applications/a.desktop", true},
        {"firefox.Desktop", false}, {"desktop", false}, {"", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(isDesktopShortcut(path), expected) << path;
}

TEST(PathHelpers, SuffixNameIsTheLastComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/firefox", "firefox"},
        {"/usr/share/applications/google-chrome.desktop", "google-chrome.desktop"},
        {"chromium", "chromium"},
        {"/usr/bin/", ""},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(Get_Suffix_Name(path), expected) << path;
}

TEST(PathHelpers, SuffixNameOfAMegabytePath) {
    const std::string component(1 << 20, 'b');
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/" + component, component},
        {component + "/", ""},
        {std::string(1 << 20, '/') + "x", "x"},
        {component + "\n", component + "\n"},
    };
    for (const auto& [path, expected] : cases) EXPECT_TRUE(Get_Suffix_Name(path) == expected) << path.size();
}

TEST(PathHelpers, ExecutableAndLinkFollowTheFileSystem) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("tool"), "#!/bin/sh\n", 0755);
    testsupport::writeFile(dir.file("data"), "", 0644);
    testsupport::writeFile(dir.file("group-only"), "", 0610);
    ASSERT_EQ(symlink(dir.file("tool").c_str(), dir.file("tool-link").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("missing").c_str(), dir.file("dangling").c_str()), 0);
    struct Case {
        std::string path;
        bool executable, link;
    };
    const Case cases[] = {
        {dir.file("tool"), true, false},      {dir.file("data"), false, false},
        {dir.file("group-only"), true, false}, {dir.path(), true, false},
        {dir.file("tool-link"), true, true},  {dir.file("dangling"), false, true},
        {dir.file("missing"), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isExecutable(c.path), c.executable) << c.path;
        EXPECT_EQ(isSymbolicLink(c.path), c.link) << c.path;
    }
}

// A write blocked on a full pipe that a signal interrupts before it wrote a
// byte fails with EINTR: the text still goes out whole.
TEST(WriteAll, GoesOnAfterASignalInterruptsAWrite) {
    struct sigaction interrupting {}, saved {};
    interrupting.sa_handler = [](int) {};
    sigemptyset(&interrupting.sa_mask);  // no SA_RESTART: the write returns
    ASSERT_EQ(sigaction(SIGUSR1, &interrupting, &saved), 0);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::string full;
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    for (char piece[4096] = {'f'}; write(ends[1], piece, sizeof piece) > 0;) full.append(piece, sizeof piece);
    fcntl(ends[1], F_SETFL, 0);

    const std::string text(100000, 't');
    std::string received;
    pthread_t writer = pthread_self();
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pthread_kill(writer, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        char piece[65536];
        for (ssize_t n; (n = read(ends[0], piece, sizeof piece)) > 0;) received.append(piece, static_cast<size_t>(n));
    });
    bool written = writeAll(ends[1], text);
    close(ends[1]);
    reader.join();
    close(ends[0]);
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_TRUE(written);
    EXPECT_TRUE(received == full + text) << received.size() << " of " << full.size() + text.size();
}
